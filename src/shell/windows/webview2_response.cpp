/*
 * Turns a scheme handler's answer into the three values a WebView2 response is built from. The
 * status picks its phrase from a fixed table, while the content type and the handler's headers
 * pass one at a time through the same check before they join the text block. A header that fails
 * the check is dropped alone and the others are kept.
 */
#include "shell/windows/webview2_response.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace leafdock::shell::webview2 {

namespace {

// The characters HTTP allows in a header name. Colon and space are not among them, so a name
// cannot end early and spill into the value.
bool is_token_character(char character) {
    constexpr std::string_view kSeparators = "!#$%&'*+-.^_`|~";
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z') ||
           (character >= 'A' && character <= 'Z') || kSeparators.find(character) != std::string_view::npos;
}

bool fits_the_block(std::string_view name, std::string_view value) {
    // The emptiness test is needed because all_of answers true for an empty name.
    return !name.empty() && std::all_of(name.begin(), name.end(), is_token_character) &&
           value.find_first_of("\r\n") == std::string_view::npos && value.find('\0') == std::string_view::npos;
}

void append_header(std::string& block, std::string_view name, std::string_view value) {
    if (!fits_the_block(name, value)) {
        return;
    }
    // The separator goes before every line but the first, so the block has no trailing CR LF: two
    // headers give "A: 1\r\nB: 2".
    if (!block.empty()) {
        block += "\r\n";
    }
    block.append(name).append(": ").append(value);
}

}  // namespace

std::string_view reason_phrase(int status) {
    static constexpr std::array<std::pair<int, std::string_view>, 12> kPhrases{{
        {200, "OK"},
        {204, "No Content"},
        {206, "Partial Content"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {416, "Range Not Satisfiable"},
        {500, "Internal Server Error"},
    }};
    const auto* found =
        std::find_if(kPhrases.begin(), kPhrases.end(), [status](const auto& phrase) { return phrase.first == status; });
    return found == kPhrases.end() ? std::string_view() : found->second;
}

ResponseHead response_head(const SchemeResponse& response) {
    ResponseHead head{.status = response.status, .reason = std::string(reason_phrase(response.status)), .headers = {}};
    if (!response.content_type.empty()) {
        append_header(head.headers, "Content-Type", response.content_type);
    }
    for (const auto& [name, value] : response.headers) {
        append_header(head.headers, name, value);
    }
    return head;
}

}  // namespace leafdock::shell::webview2
