/*
 * Serves the page's files from a table of Brotli-compressed entries. A request's URI becomes a
 * name, the name becomes a short list of candidate keys, and the first key whose entry
 * decompresses wins; HTML is then repaired to valid UTF-8 and the bytes go out with a content
 * type. Nothing is cached, so each request decompresses its asset anew.
 */
#include "host/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <string>

#include "common/utf8.hpp"
#include "host/asset_path.hpp"
#include "host/content_type.hpp"

namespace leafdock::assets {

namespace {

const EmbeddedAsset* entry_for(std::span<const EmbeddedAsset> table, std::string_view key) {
    const auto it =
        std::find_if(table.begin(), table.end(), [key](const EmbeddedAsset& asset) { return asset.path == key; });
    return it == table.end() ? nullptr : &*it;
}

// Nothing is inserted into the page's HTML; it only passes through as well-formed UTF-8.
void make_valid_utf8(std::vector<std::uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string valid = text::to_valid_utf8(text);
    // Equal sizes do not prove equal bytes: a cut-off F0 9F 98 becomes the three bytes of U+FFFD.
    // The size test comes first so that std::equal never reads past the end of text.
    if (valid.size() != bytes.size() || !std::equal(valid.begin(), valid.end(), text.begin())) {
        bytes.assign(valid.begin(), valid.end());
    }
}

std::vector<std::uint8_t> as_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress(const EmbeddedAsset& asset) {
    std::vector<std::uint8_t> bytes(asset.size);
    std::size_t decoded_size = bytes.size();
    // An empty buffer has no data pointer to hand over; the decoder still needs somewhere to point.
    std::array<std::uint8_t, 1> empty_output{};
    std::uint8_t* output = bytes.empty() ? empty_output.data() : bytes.data();
    // decoded_size goes in as the buffer's capacity and comes out as the count written. A stream
    // longer than asset.size fails in the decoder, a shorter one at the second test.
    if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded_size, output) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded_size != asset.size) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<FoundAsset> find_asset(std::span<const EmbeddedAsset> table, std::string_view name) {
    const std::string name_text(name);
    // "about" tries "/about", "/about.html", "/about/index.html" and "/index.html", so an unknown
    // name gets the start page rather than an error.
    const std::array<std::string, 4> keys{asset_key(name_text), asset_key(name_text + ".html"),
                                          asset_key(name_text + "/index.html"), "/index.html"};
    for (const std::string& key : keys) {
        const EmbeddedAsset* asset = entry_for(table, key);
        if (asset == nullptr) {
            continue;
        }
        if (auto bytes = decompress(*asset)) {
            // The key handed back is the table's own path, not the local string, which dies with
            // this function.
            return FoundAsset{asset->path, std::move(*bytes)};
        }
    }
    return std::nullopt;
}

shell::SchemeResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view uri, std::string_view origin) {
    const std::string name = requested_name(uri, origin);
    shell::SchemeResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    auto found = find_asset(table, name);
    if (!found) {
        response.status = 500;
        response.content_type = "text/plain";
        response.body = as_bytes("asset not found: " + name);
        return response;
    }
    if (found->key.ends_with(".html")) {
        make_valid_utf8(found->bytes);
    }
    response.status = 200;
    // Worked out before the next line moves the bytes away.
    response.content_type = std::string(content_type_for(name, found->bytes));
    response.body = std::move(found->bytes);
    return response;
}

}  // namespace leafdock::assets
