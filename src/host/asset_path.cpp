/*
 * Turns a request URI into an asset name and a name into a lookup key, both by plain text work
 * that touches no file system.
 */
#include "host/asset_path.hpp"

#include "common/percent_decode.hpp"
#include "common/utf8.hpp"

namespace leafdock::assets {

std::string requested_name(std::string_view uri, std::string_view origin) {
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::string_view path = uri.starts_with(origin) ? uri.substr(origin.size()) : std::string_view{};
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    // Decoding comes after the cut at "?" and "#", so an encoded %3F stays part of the name; the
    // UTF-8 repair comes last because decoding can produce arbitrary bytes.
    std::string name = text::to_valid_utf8(text::percent_decode(path));
    if (name.empty()) {
        return "index.html";
    }
    if (name.front() == '/') {
        name.erase(0, 1);
    }
    return name;
}

// For example, "a//./b\c" gives "/a/b/c".
std::string asset_key(std::string_view name) {
    std::string key;
    while (!name.empty()) {
        const auto end = name.find_first_of("/\\");
        const std::string_view segment = name.substr(0, end);
        if (!segment.empty() && segment != ".") {
            key += '/';
            key += segment;
        }
        name = end == std::string_view::npos ? std::string_view{} : name.substr(end + 1);
    }
    return key.empty() ? "/" : key;
}

}  // namespace leafdock::assets
