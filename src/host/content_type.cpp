/*
 * Works out a file's media type, from its bytes where they are telling and from its name
 * otherwise. content_type_for tries sniff_content_type first; an empty result sends it on to
 * content_type_by_name, which has an answer for every name. Sniffing goes from the binary
 * signatures to HTML, then XML, then shell scripts, and the first match wins. The functions keep
 * no state, and the types they return are views of string literals.
 */
#include "host/content_type.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace leafdock::assets {

namespace {

using namespace std::string_view_literals;

struct Magic {
    std::size_t offset = 0;
    std::string_view bytes;
};

// Both parts must match. WebP and WAV need two, as both open with "RIFF" and differ in the four
// bytes at offset 8.
struct Signature {
    Magic first;
    Magic second;  // empty when one part identifies the format
    std::string_view type;
};

// The sv suffix keeps zero bytes inside a literal: "II*\x00"sv is four bytes long, where a view
// made from the bare literal would stop at three. Some literals are split because a hex escape
// takes in every hex digit that follows; "\x7FELF" would read the E as part of the escape.
const std::array kSignatures{
    Signature{{0, "\x89PNG\r\n\x1A\n"sv}, {}, "image/png"},
    Signature{{0, "\xFF\xD8\xFF"sv}, {}, "image/jpeg"},
    Signature{{0, "GIF87a"sv}, {}, "image/gif"},
    Signature{{0, "GIF89a"sv}, {}, "image/gif"},
    Signature{{0, "RIFF"sv}, {8, "WEBP"sv}, "image/webp"},
    Signature{{0, "BM"sv}, {}, "image/bmp"},
    Signature{{0, "II*\x00"sv}, {}, "image/tiff"},
    Signature{{0, "MM\x00*"sv}, {}, "image/tiff"},
    Signature{{0, "\x00\x00\x01\x00"sv}, {}, "image/vnd.microsoft.icon"},
    Signature{{0, "%PDF-"sv}, {}, "application/pdf"},
    Signature{{0, "PK\x03\x04"sv}, {}, "application/zip"},
    Signature{{0, "\x1F\x8B\x08"sv}, {}, "application/gzip"},
    Signature{{0, "BZh"sv}, {}, "application/x-bzip2"},
    Signature{{0,
               "\xFD"
               "7zXZ\x00"sv},
              {},
              "application/x-xz"},
    Signature{{0, "7z\xBC\xAF\x27\x1C"sv}, {}, "application/x-7z-compressed"},
    Signature{{0, "Rar!\x1A\x07"sv}, {}, "application/vnd.rar"},
    Signature{{257, "ustar"sv}, {}, "application/x-tar"},
    Signature{{0, "ID3"sv}, {}, "audio/mpeg"},
    Signature{{0, "OggS"sv}, {}, "audio/ogg"},
    Signature{{0, "fLaC"sv}, {}, "audio/x-flac"},
    Signature{{0, "RIFF"sv}, {8, "WAVE"sv}, "audio/x-wav"},
    Signature{{4, "ftyp"sv}, {}, "video/mp4"},
    Signature{{0, "\x1A\x45\xDF\xA3"sv}, {}, "video/webm"},
    Signature{{0, "wOFF"sv}, {}, "font/woff"},
    Signature{{0, "wOF2"sv}, {}, "font/woff2"},
    Signature{{0, "\x00\x01\x00\x00\x00"sv}, {}, "font/ttf"},
    Signature{{0, "OTTO"sv}, {}, "font/otf"},
    Signature{{0,
               "\x7F"
               "ELF"sv},
              {},
              "application/x-executable"},
    Signature{{0, "MZ"sv}, {}, "application/vnd.microsoft.portable-executable"},
    Signature{{0,
               "\x00"
               "asm"sv},
              {},
              "application/wasm"},
};

// Each is followed by a space or ">" in the content; compared without regard to case.
constexpr std::array kHtmlPatterns{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv,  "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,   "<DIV"sv, "<FONT"sv,
    "<TABLE"sv,         "<A"sv,    "<STYLE"sv, "<TITLE"sv,  "<B"sv,      "<BODY"sv, "<BR"sv,  "<P"sv,
    "<!--"sv,
};

std::string_view as_text(std::span<const std::uint8_t> content) {
    return {reinterpret_cast<const char*>(content.data()), content.size()};
}

bool has_magic(std::string_view content, const Magic& magic) {
    // The size test comes first, as substr throws when the offset lies past the end. For tar,
    // offset 257 plus five bytes needs at least 262 bytes of content.
    return content.size() >= magic.offset + magic.bytes.size() &&
           content.substr(magic.offset, magic.bytes.size()) == magic.bytes;
}

// Folds ASCII letters only, so the result does not depend on the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    // std::equal reads prefix.size() characters of the text, so the length must be checked before
    // it.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return upper(a) == upper(b); });
}

bool is_html(std::string_view text) {
    return std::any_of(kHtmlPatterns.begin(), kHtmlPatterns.end(), [text](std::string_view pattern) {
        // The character after the pattern ends the tag name: "<br>" fails "<B" because an r
        // follows, then passes "<BR". The size test keeps the index in range, so content that
        // stops right after "<p" is no match.
        return starts_with_ignoring_case(text, pattern) && text.size() > pattern.size() &&
               (text[pattern.size()] == ' ' || text[pattern.size()] == '>');
    });
}

std::string_view without_leading_space(std::string_view text) {
    const auto start = text.find_first_not_of("\t\n\f\r "sv);
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

}  // namespace

std::string_view sniff_content_type(std::span<const std::uint8_t> content) {
    const std::string_view bytes = as_text(content);
    for (const Signature& signature : kSignatures) {
        if (has_magic(bytes, signature.first) &&
            (signature.second.bytes.empty() || has_magic(bytes, signature.second))) {
            return signature.type;
        }
    }
    // Only the HTML and XML tests skip leading white space; the signatures and "#!" must stand at
    // their exact offsets in the raw bytes.
    const std::string_view text = without_leading_space(bytes);
    if (is_html(text)) {
        return "text/html";
    }
    if (text.starts_with("<?xml")) {
        return "text/xml";
    }
    if (bytes.starts_with("#!")) {
        return "text/x-shellscript";
    }
    return {};
}

std::string_view content_type_by_name(std::string_view name) {
    static constexpr auto kByExtension = std::to_array<std::pair<std::string_view, std::string_view>>({
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    });
    // "app.min.js" gives "js". The comparison is case-sensitive, so "A.CSS" finds no entry and
    // gets the default below.
    const auto dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
    for (const auto& [known, type] : kByExtension) {
        if (known == extension) {
            return type;
        }
    }
    return "text/html";
}

std::string_view content_type_for(std::string_view name, std::span<const std::uint8_t> content) {
    // For a ".svg" name the content is not looked at. Other names yield to the bytes: PNG data
    // called "a.txt" is image/png.
    if (!name.ends_with(".svg")) {
        const std::string_view sniffed = sniff_content_type(content);
        if (!sniffed.empty() && sniffed != "text/plain") {
            return sniffed;
        }
    }
    return content_type_by_name(name);
}

}  // namespace leafdock::assets
