/*
 * Turns an endpoint template into a request URL by encoding its path and filling in its variables.
 * Normalizing rewrites {{target}} in a path as %7B%7Btarget%7D%7D but leaves it alone in a query,
 * so the replacement looks for both spellings. Values go in unchanged, so any encoding must be
 * done beforehand.
 */
#include "update/url_variables.hpp"

#include <array>
#include <utility>

namespace leafdock::update {

namespace {

// The high four bits give the first digit and the low four the second: "+" is 0x2B and becomes
// "%2B".
void append_percent(std::string& out, unsigned char byte) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4U];
    out += kHex[byte & 0x0FU];
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted value, so a value that contains the placeholder cannot
    // loop. The placeholder must not be empty, as it would match everywhere.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// "%" is left out, so existing escapes survive and normalizing twice changes nothing more.
bool in_path_encode_set(unsigned char byte) {
    return byte <= 0x20 || byte >= 0x7F || byte == '"' || byte == '#' || byte == '<' || byte == '>' || byte == '?' ||
           byte == '`' || byte == '{' || byte == '}';
}

}  // namespace

std::string encode_version(std::string_view version_text) {
    std::string out;
    for (char c : version_text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1F || byte >= 0x7F || c == '+') {
            append_percent(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

std::string normalize_endpoint(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::string(url);
    }
    const auto path_start = url.find('/', scheme_end + 3);
    if (path_start == std::string_view::npos) {
        return std::string(url);
    }
    // Without a query or fragment the search gives npos; capping it at the size makes the last
    // substr() empty where npos would throw.
    const auto path_end = std::min(url.find_first_of("?#", path_start), url.size());
    std::string out(url.substr(0, path_start));
    for (char c : url.substr(path_start, path_end - path_start)) {
        if (in_path_encode_set(static_cast<unsigned char>(c))) {
            append_percent(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    out += url.substr(path_end);
    return out;
}

std::string replace_url_variables(std::string_view url, const UrlVariables& variables) {
    const std::array<std::pair<std::string_view, const std::string*>, 8> replacements = {{
        {"%7B%7Bcurrent_version%7D%7D", &variables.current_version},
        {"%7B%7Btarget%7D%7D", &variables.target},
        {"%7B%7Barch%7D%7D", &variables.arch},
        {"%7B%7Bbundle_type%7D%7D", &variables.bundle_type},
        {"{{current_version}}", &variables.current_version},
        {"{{target}}", &variables.target},
        {"{{arch}}", &variables.arch},
        {"{{bundle_type}}", &variables.bundle_type},
    }};
    std::string text(url);
    for (const auto& [placeholder, value] : replacements) {
        replace_all(text, placeholder, *value);
    }
    return text;
}

}  // namespace leafdock::update
