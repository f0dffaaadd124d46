#include "shell/websocket/handshake.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/ascii.hpp"

namespace leafdock::shell {

namespace {

// The rules below follow libsoup 3's request parser and header accessors, which answered these
// handshakes before: a request reads, and is refused, exactly as it was.

constexpr int kBadRequest = 400;
constexpr int kExpectationFailed = 417;
constexpr int kVersionNotSupported = 505;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// GLib's g_ascii_isspace, which leaves out the vertical tab.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The decimal number at `at`, saturated as strtoul saturates; `at` moves past its digits.
unsigned long read_number(std::string_view text, std::size_t& at) {
    unsigned long number = 0;
    for (; at < text.size() && is_digit(text[at]); ++at) {
        const auto digit = static_cast<unsigned long>(text[at] - '0');
        number = number > (ULONG_MAX - digit) / 10 ? ULONG_MAX : number * 10 + digit;
    }
    return number;
}

// How a request announces its body, from its Transfer-Encoding and Content-Length headers in
// the order they came.
enum class BodyEncoding { none, content_length, chunked, unrecognized };

struct Header {
    std::string name;
    std::string value;
};

class Headers {
public:
    void append(std::string name, std::string value) {
        if (ascii::equals_ignoring_case(name, "Transfer-Encoding")) {
            // "identity" names no coding, and changes nothing.
            if (ascii::equals_ignoring_case(value, "chunked")) {
                encoding_ = BodyEncoding::chunked;
            } else if (!ascii::equals_ignoring_case(value, "identity")) {
                encoding_ = BodyEncoding::unrecognized;
            }
        } else if (ascii::equals_ignoring_case(name, "Content-Length") && encoding_ != BodyEncoding::chunked) {
            read_content_length(value);
        } else if (ascii::equals_ignoring_case(name, "Expect")) {
            unrecognized_expectation_ = !ascii::equals_ignoring_case(value, "100-continue");
        }
        headers_.push_back({std::move(name), std::move(value)});
    }

    // The last value of a header that may come once.
    [[nodiscard]] const std::string* one(std::string_view name) const {
        const auto found = std::ranges::find_if(headers_.rbegin(), headers_.rend(), [name](const Header& header) {
            return ascii::equals_ignoring_case(header.name, name);
        });
        return found == headers_.rend() ? nullptr : &found->value;
    }

    // All values of a header, joined into one list; nothing when the header is missing.
    [[nodiscard]] std::optional<std::string> list(std::string_view name) const {
        std::optional<std::string> joined;
        for (const Header& header : headers_) {
            if (ascii::equals_ignoring_case(header.name, name)) {
                joined = joined ? *joined + ", " + header.value : header.value;
            }
        }
        return joined;
    }

    // Whether the header's values, all of them together, are `value`: a repeated header is no match.
    [[nodiscard]] bool list_equals(std::string_view name, std::string_view value) const {
        const std::optional<std::string> joined = list(name);
        return joined && ascii::equals_ignoring_case(*joined, value);
    }

    // Whether the header's comma-separated values hold `token`.
    [[nodiscard]] bool list_contains(std::string_view name, std::string_view token) const;

    [[nodiscard]] bool bodiless() const {
        return encoding_ == BodyEncoding::none || (encoding_ == BodyEncoding::content_length && content_length_ == 0);
    }

    [[nodiscard]] bool unrecognized_expectation() const { return unrecognized_expectation_; }

private:
    // As g_ascii_strtoull reads it: a sign is allowed, and only a number that ends the value counts.
    void read_content_length(std::string_view value) {
        std::size_t at = 0;
        while (at < value.size() && (is_space(value[at]) || value[at] == '\v')) {
            ++at;
        }
        bool negative = false;
        if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
            negative = value[at] == '-';
            ++at;
        }
        const std::size_t digits = at;
        const unsigned long long number = read_number(value, at);
        if (at == digits) {
            // No digits: the number ends where the value starts.
            encoding_ = value.empty() ? BodyEncoding::content_length : BodyEncoding::unrecognized;
            content_length_ = 0;
            return;
        }
        content_length_ = negative ? 0 - number : number;
        encoding_ = at == value.size() ? BodyEncoding::content_length : BodyEncoding::unrecognized;
    }

    std::vector<Header> headers_;
    BodyEncoding encoding_ = BodyEncoding::none;
    unsigned long long content_length_ = 0;
    bool unrecognized_expectation_ = false;
};

// The end of a list item: the last non-space character before a comma that is outside quotes.
std::size_t list_item_end(std::string_view list, std::size_t at) {
    const std::size_t start = at;
    bool quoted = false;
    for (; at < list.size(); ++at) {
        if (list[at] == '"') {
            quoted = !quoted;
        } else if (quoted) {
            if (list[at] == '\\' && at + 1 < list.size()) {
                ++at;
            }
        } else if (list[at] == ',') {
            break;
        }
    }
    at = std::min(at, list.size());
    while (at > start && is_space(list[at - 1])) {
        --at;
    }
    return at;
}

bool Headers::list_contains(std::string_view name, std::string_view token) const {
    const std::string list = this->list(name).value_or("");
    const auto skip_delimiters = [&list](std::size_t at) {
        while (at < list.size() && (is_space(list[at]) || list[at] == ',')) {
            ++at;
        }
        return at;
    };
    for (std::size_t at = skip_delimiters(0); at < list.size();) {
        const std::size_t end = list_item_end(list, at);
        if (ascii::equals_ignoring_case(std::string_view(list).substr(at, end - at), token)) {
            return true;
        }
        at = skip_delimiters(end);
    }
    return false;
}

// A request line split into its parts, or the status that refuses it.
struct RequestLine {
    std::string_view method;
    std::string_view target;
    bool http_1_1 = false;
};

std::variant<RequestLine, RefuseSocket> read_request_line(std::string_view text) {
    const auto refuse = [](int status) { return RefuseSocket{status}; };
    const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    const std::size_t length = text.size();
    std::size_t method_end = 0;
    while (method_end < length && !is_blank(text[method_end])) {
        ++method_end;
    }
    std::size_t target = method_end;
    while (target < length && is_blank(text[target])) {
        ++target;
    }
    std::size_t target_end = target;
    while (target_end < length && !is_blank(text[target_end])) {
        ++target_end;
    }
    std::size_t version = target_end;
    while (version < length && is_blank(text[version])) {
        ++version;
    }
    if (method_end >= length || target >= length || target_end >= length || version + 8 >= length ||
        text.substr(version, 5) != "HTTP/" || !is_digit(text[version + 5])) {
        return refuse(kBadRequest);
    }
    std::size_t at = version + 5;
    const unsigned long major = read_number(text, at);
    if (at + 1 >= length || text[at] != '.' || !is_digit(text[at + 1])) {
        return refuse(kBadRequest);
    }
    ++at;
    const unsigned long minor = read_number(text, at);
    if (major != 1 || minor > 1) {
        return refuse(kVersionNotSupported);
    }
    while (at < length && (text[at] == '\r' || text[at] == ' ')) {
        ++at;
    }
    if (at >= length || text[at] != '\n') {
        return refuse(kBadRequest);
    }
    return RequestLine{.method = text.substr(0, method_end),
                       .target = text.substr(target, target_end - target),
                       .http_1_1 = minor == 1};
}

// One header's value: without the space around it, each folded line end turned into one space
// and any other carriage return into a space.
std::string unfold_value(std::string_view raw) {
    std::size_t start = 0;
    while (start < raw.size() &&
           (raw[start] == ' ' || raw[start] == '\t' || raw[start] == '\r' || raw[start] == '\n')) {
        ++start;
    }
    std::string value(raw.substr(start));
    for (std::size_t eol = value.find('\n'); eol != std::string::npos; eol = value.find('\n')) {
        std::size_t next = eol + 1;
        while (next < value.size() && (value[next] == ' ' || value[next] == '\t')) {
            ++next;
        }
        std::size_t end = eol;
        while (end > 0 && (value[end - 1] == ' ' || value[end - 1] == '\t' || value[end - 1] == '\r')) {
            --end;
        }
        value.replace(end, next - end, " ");
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
        value.pop_back();
    }
    std::ranges::replace(value, '\r', ' ');
    return value;
}

// The length of the well-formed UTF-8 that starts `text`.
std::size_t valid_utf8_prefix(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
            high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
        } else {
            return at;
        }
        if (at + length > text.size()) {
            return at;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
                return at;
            }
        }
        at += length;
    }
    return at;
}

// As GLib's g_utf8_make_valid: each byte where the text stops being well-formed becomes U+FFFD.
std::string with_valid_utf8(std::string text) {
    std::string valid;
    std::string_view rest = text;
    for (std::size_t prefix = valid_utf8_prefix(rest); prefix < rest.size(); prefix = valid_utf8_prefix(rest)) {
        valid.append(rest.substr(0, prefix));
        valid += "\xEF\xBF\xBD";
        rest.remove_prefix(prefix + 1);
    }
    if (valid.empty()) {
        return text;
    }
    valid.append(rest);
    return valid;
}

// Reads the header lines after the first line end, which need not be the request line's: a target
// may hold a line feed. A line without a name before its colon is skipped, with the lines folded
// into it.
std::optional<Headers> read_headers(std::string_view text) {
    std::size_t at = text.find('\n');
    if (text.find('\0') != std::string_view::npos || at == std::string_view::npos) {
        return std::nullopt;
    }
    Headers headers;
    while (at + 1 < text.size()) {
        const std::size_t name = at + 1;
        const std::size_t colon = text.find(':', name);
        const std::size_t blank = text.find_first_of(" \t\r\n", name);
        if (colon == std::string_view::npos || colon == name || blank < colon) {
            at = text.find('\n', name);
            if (at == std::string_view::npos) {
                return std::nullopt;
            }
            continue;
        }
        std::size_t end = text.find('\n', name);
        while (end != std::string_view::npos && end + 1 < text.size() &&
               (text[end + 1] == ' ' || text[end + 1] == '\t')) {
            end = text.find('\n', end + 1);
        }
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        headers.append(std::string(text.substr(name, colon - name)),
                       with_valid_utf8(unfold_value(text.substr(colon + 1, end - colon - 1))));
        at = end;
    }
    return headers;
}

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = (group << 8U) | (i < count ? bytes[at + i] : 0U);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            text += i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3FU] : '=';
        }
    }
    return text;
}

struct StatusPhrase {
    int status;
    std::string_view phrase;
};

// libsoup's reason phrases, which these answers have always carried.
constexpr StatusPhrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {507, "Insufficient Storage"},
    {510, "Not Extended"},
};

std::string_view reason_phrase(int status) {
    const auto* found = std::ranges::find(kPhrases, status, &StatusPhrase::status);
    return found != std::ranges::end(kPhrases) ? found->phrase : "Unknown Error";
}

}  // namespace

std::variant<WebSocketRequest, RefuseSocket> read_websocket_request(std::string_view head, const Sha1& sha1) {
    // Empty lines before a request line are skipped.
    head.remove_prefix(std::min(head.find_first_not_of("\r\n"), head.size()));
    if (head.empty()) {
        return RefuseSocket{kBadRequest};
    }
    auto line = read_request_line(head);
    if (const auto* refusal = std::get_if<RefuseSocket>(&line)) {
        return *refusal;
    }
    const auto& request = std::get<RequestLine>(line);
    const std::optional<Headers> headers = read_headers(head);
    if (!headers) {
        return RefuseSocket{kBadRequest};
    }
    if (headers->unrecognized_expectation()) {
        return RefuseSocket{kExpectationFailed};
    }
    // A body is never read: a request that announces one is refused with its headers.
    const std::string* key = headers->one("Sec-WebSocket-Key");
    if (request.method != "GET" || !request.http_1_1 || !headers->bodiless() ||
        !headers->list_equals("Upgrade", "websocket") || !headers->list_contains("Connection", "Upgrade") ||
        !headers->list_equals("Sec-WebSocket-Version", "13") || key == nullptr || !is_websocket_key(*key)) {
        return RefuseSocket{kBadRequest};
    }
    const std::string* origin = headers->one("Origin");
    return WebSocketRequest{.target = std::string(request.target),
                            .origin = origin != nullptr ? *origin : "",
                            .accept = websocket_accept(*key, sha1)};
}

// As GLib's Base64 decoder counts: characters outside the alphabet are skipped, and a padding
// character shortens its group only in the group's last two places.
bool is_websocket_key(std::string_view key) {
    constexpr std::size_t kKeyChars = 24;
    constexpr std::size_t kKeyBytes = 16;
    if (key.size() != kKeyChars) {
        return false;
    }
    const auto in_alphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '+' || c == '/' || c == '=';
    };
    if (!std::ranges::all_of(key, in_alphabet)) {
        return false;  // fewer than 24 characters count, which decode to at most 15 bytes
    }
    std::size_t bytes = 0;
    for (std::size_t at = 0; at < key.size(); at += 4) {
        bytes += 1 + (key[at + 2] != '=' ? 1 : 0) + (key[at + 3] != '=' ? 1 : 0);
    }
    return bytes == kKeyBytes;
}

std::string websocket_accept(std::string_view key, const Sha1& sha1) {
    static constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string keyed(key);
    keyed += kWebSocketGuid;
    const std::array<std::uint8_t, 20> digest = sha1(keyed);
    return base64(digest);
}

std::string websocket_upgrade_response(std::string_view accept) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           std::string(accept) + "\r\n\r\n";
}

std::string websocket_refusal_response(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
           "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace leafdock::shell
