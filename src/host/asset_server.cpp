#include "host/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace leafdock::assets {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> output;
    size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    for (;;) {
        const uint8_t* chunk = nullptr;
        size_t chunk_size = 0;
        size_t available_out = 0;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
        chunk = BrotliDecoderTakeOutput(decoder.get(), &chunk_size);
        output.insert(output.end(), chunk, chunk + chunk_size);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            return output;
        }
        if (result == BROTLI_DECODER_RESULT_ERROR || result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
            return std::nullopt;
        }
    }
}

std::string_view content_type_for(std::string_view path) {
    auto dot = path.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    if (extension == "html") {
        return "text/html";
    }
    if (extension == "js") {
        return "text/javascript";
    }
    if (extension == "css") {
        return "text/css";
    }
    return "application/octet-stream";
}

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view path) {
    auto it = std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& asset) { return asset.path == path; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

shell::SchemeResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view uri, std::string_view origin) {
    std::string_view path = uri.starts_with(origin) ? uri.substr(origin.size()) : uri;
    path = path.substr(0, path.find_first_of("?#"));
    std::string key = path.empty() || path == "/" ? "/index.html" : std::string(path);
    const EmbeddedAsset* asset = find(table, key);
    if (asset == nullptr) {
        key = "/index.html";
        asset = find(table, key);
    }
    std::optional<std::vector<std::uint8_t>> body;
    if (asset != nullptr) {
        body = decompress(asset->brotli);
    }
    shell::SchemeResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    if (!body) {
        response.status = 500;
        response.content_type = "text/plain";
        std::string text = "asset not found: " + key;
        response.body.assign(text.begin(), text.end());
        return response;
    }
    response.content_type = content_type_for(key);
    response.body = std::move(*body);
    return response;
}

}  // namespace leafdock::assets
