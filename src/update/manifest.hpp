#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "common/result.hpp"
#include "update/rfc3339.hpp"
#include "update/semver.hpp"

namespace leafdock::update {

// A manifest is a few hundred bytes; anything this large is hostile or broken.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;
// Deeper documents would make every recursive walk of the value (writing it out, say) a stack risk.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct PlatformEntry {
    std::string url;
    std::string signature;

    friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

struct Manifest {  // NOLINT(bugprone-exception-escape): a JSON value may allocate when moved
    Version version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    // Set when the manifest has `platforms`; otherwise `package` serves every platform.
    std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
    PlatformEntry package;
    bridge::Json raw;
};

// The body as JSON; failing here ends a check at once.
Result<bridge::Json> parse_json_body(std::string_view body);

// The JSON as a manifest; failing here only moves the check on to the next endpoint.
Result<Manifest> decode_manifest(const bridge::Json& document);

}  // namespace leafdock::update
