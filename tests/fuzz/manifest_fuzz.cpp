// Feeds arbitrary bodies of an update endpoint's answer to the manifest reader, as the update
// check does, then takes a decoded manifest as far as the page's view of the update.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "update/manifest.hpp"
#include "update/rfc3339.hpp"
#include "update/semver.hpp"
#include "update/targets.hpp"
#include "update/update_check.hpp"

namespace {

using leafdock::fuzz::as_text;
using leafdock::fuzz::expect;
namespace update = leafdock::update;

void take_as_update(const update::Manifest& manifest) {
    // A version read from a manifest writes out as a version that reads back the same.
    auto again = update::parse_version(update::version_text(manifest.version));
    expect(again && *again == manifest.version, "a manifest's version survives writing it out");
    if (manifest.pub_date) {
        auto text = update::format_rfc3339(*manifest.pub_date);
        if (text) {
            auto parsed = update::parse_rfc3339(*text);
            expect(parsed.ok(), "a formatted publication date reads back");
        }
    }
    for (const std::optional<std::string>& target :
         {std::optional<std::string>(), std::optional<std::string>("linux-x86_64")}) {
        auto chosen = update::choose_package(manifest, target, update::target_keys("linux", "x86_64", "deb"));
        if (!chosen) {
            continue;
        }
        update::UpdateRecord record;
        record.version = manifest.version;
        record.pub_date = manifest.pub_date;
        record.notes = manifest.notes;
        record.url = chosen->entry.url;
        record.signature = chosen->entry.signature;
        record.raw_json = manifest.raw;
        if (auto info = update::update_info(1, record)) {
            expect((*info)["version"] == update::version_text(manifest.version), "the page is told the version");
            (void)info->dump();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = as_text(data, size);
    auto document = update::parse_json_body(body);
    if (!document) {
        return 0;
    }
    auto manifest = update::decode_manifest(*document);
    if (manifest) {
        take_as_update(*manifest);
    }
    return 0;
}
