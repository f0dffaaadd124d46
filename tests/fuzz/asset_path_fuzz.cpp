// Feeds arbitrary addresses of the host's scheme to the asset rules: the requested name, its table
// key, and the answer served from a small table. An input of two lines is an origin and an
// address; one line is an address under the host's own origin.

#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/percent_decode.hpp"
#include "common/utf8.hpp"
#include "fuzz_support.hpp"
#include "host/asset_path.hpp"
#include "host/asset_server.hpp"
#include "host/asset_table.hpp"
#include "host/content_type.hpp"

namespace {

using leafdock::fuzz::as_bytes;
using leafdock::fuzz::as_string;
using leafdock::fuzz::expect;
namespace assets = leafdock::assets;
namespace text = leafdock::text;

constexpr std::string_view kOrigin = "leafdock://localhost";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::vector<std::uint8_t> compress(std::string_view content) {
    std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // The size is the room available on the way in and the length of the stream on the way out, so
    // the buffer is cut to it afterwards.
    std::size_t size = stream.size();
    const bool done = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                            content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                                            &size, stream.data()) == BROTLI_TRUE;
    expect(done, "the table's content compresses");
    stream.resize(size);
    return stream;
}

// A page as the build embeds it, with what each entry must serve; a damaged entry serves nothing.
class Table {
public:
    // The order matters: the path is moved into paths_ first, and the entry and the expected
    // content are then made from the stored copy, since the parameter no longer holds it.
    void add(std::string path, std::string_view content) {
        paths_.push_back(std::move(path));
        streams_.push_back(compress(content));
        entries_.push_back({paths_.back(), streams_.back(), content.size()});
        contents_.emplace(paths_.back(), std::string(content));
    }
    // The path is left out of contents_ on purpose. content() then answers as if there were no
    // such entry, and the expected answer moves on to the next candidate.
    void add_damaged(std::string path) {
        paths_.push_back(std::move(path));
        streams_.push_back(as_bytes("not a brotli stream"));
        entries_.push_back({paths_.back(), streams_.back(), 64});
    }

    // The view is good only while the table lives and gets no further entries, as adding one may
    // move the vector's storage.
    [[nodiscard]] std::span<const assets::EmbeddedAsset> entries() const { return entries_; }

    [[nodiscard]] std::optional<std::string> content(const std::string& key) const {
        const auto it = contents_.find(key);
        return it == contents_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    // Deques, because adding at the end does not move the elements already there, so whatever an
    // entry refers to in a path or stream stays in place. Moving the finished table out of its
    // builder keeps the elements in place too.
    std::deque<std::string> paths_;
    std::deque<std::vector<std::uint8_t>> streams_;
    std::vector<assets::EmbeddedAsset> entries_;
    std::map<std::string, std::string, std::less<>> contents_;
};

const Table& full_table() {
    // Built at the first call and then shared by all later inputs, so the compression is paid for
    // once.
    static const Table table = [] {
        Table made;
        made.add("/index.html", "<!DOCTYPE html><html lang=\"en\"><body>Leafdock</body></html>");
        made.add("/404.html", "<!DOCTYPE html><title>404</title>");
        made.add("/docs/index.html", "<html><p>docs</p></html>");
        made.add("/_next/static/css/app-1.css", ":root{color-scheme:light dark}");
        made.add("/_next/static/chunks/main-2.js", "import{a}from\"./b.js\";a();");
        made.add("/icons/leafdock.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        made.add("/data.json", "{\"pages\":[1,2,3]}");
        made.add("/empty.txt", "");
        // The path is stored as UTF-8 bytes, so an address reaches it with "%C3%A9" as well as
        // with the bytes themselves.
        made.add("/caf\xC3\xA9.html", "<p>caf\xC3\xA9</p>");
        made.add_damaged("/damaged.js");
        return made;
    }();
    return table;
}

// Without "/index.html" there is nothing to fall back to.
const Table& bare_table() {
    static const Table table = [] {
        Table made;
        made.add("/app.js", "console.log(1)");
        made.add("/docs.html", "<p>docs</p>");
        // This entry exists but cannot be unpacked, so an address that matches nothing else in
        // this table has to end in an error.
        made.add_damaged("/index.html");
        return made;
    }();
    return table;
}

// The checks below are written apart from the product's code, so that the two can disagree.

std::optional<int> hex_digit(char c) {
    // The result is optional so that the digit 0 and a character that is no digit stay apart.
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

std::string expected_percent_decode(std::string_view input) {
    std::string out;
    std::size_t at = 0;
    while (at < input.size()) {
        // An escape needs three bytes including the '%'. With fewer left it is copied as it
        // stands, and the two reads below stay inside the input.
        if (input[at] == '%' && input.size() - at >= 3) {
            const auto high = hex_digit(input[at + 1]);
            const auto low = hex_digit(input[at + 2]);
            if (high && low) {
                // For "%2f" this is 2 * 16 + 15 = 47, a '/'. Skipping all three bytes means that a
                // decoded byte is never looked at again, so "%2541" ends as "%41".
                out.push_back(static_cast<char>(*high * 16 + *low));
                at += 3;
                continue;
            }
        }
        out.push_back(input[at]);
        ++at;
    }
    return out;
}

// How many bytes a sequence opened by `lead` has, judged by its high bits alone.
std::size_t declared_length(std::uint8_t lead) {
    // The lead byte alone decides here, so 0xC0 still declares 2 and is refused later by its
    // range. A continuation byte, or one from 0xF8 up, declares 0.
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0U) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0U) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8U) == 0xF0) {
        return 4;
    }
    return 0;
}

// Whether some completion of `prefix` (its lead byte and continuation bytes) is a well-formed
// sequence: the code points it can still reach form one interval, which must meet the values a
// sequence of that length may carry without being overlong, a surrogate or beyond U+10FFFF.
bool completes_to_well_formed(std::string_view prefix, std::size_t length) {
    const auto lead = static_cast<std::uint8_t>(prefix[0]);
    // The lead byte carries 5, 4 or 3 bits of the code point for lengths 2, 3 and 4.
    const std::uint32_t lead_bits = length == 2 ? (lead & 0x1FU) : length == 3 ? (lead & 0x0FU) : (lead & 0x07U);
    std::uint32_t low = lead_bits;
    std::uint32_t high = lead_bits;
    // Known bytes add the same six bits to both ends, and each open place adds zeros to low and
    // ones to high. For 0xE0 alone that gives 0 to 0xFFF, which reaches 0x800, so it can be
    // completed. For 0xE0 0x80 it gives 0 to 0x3F, which is only overlong. For 0xED 0xA0 it gives
    // 0xD800 to 0xD83F, all surrogates.
    for (std::size_t i = 1; i < length; ++i) {
        if (i < prefix.size()) {
            const auto byte = static_cast<std::uint8_t>(prefix[i]);
            if ((byte & 0xC0U) != 0x80) {
                return false;
            }
            low = (low << 6U) | (byte & 0x3FU);
            high = (high << 6U) | (byte & 0x3FU);
        } else {
            low <<= 6U;
            high = (high << 6U) | 0x3FU;
        }
    }
    // Two closed intervals overlap when each begins no later than the other ends. Length 3 needs
    // two of them, as the surrogates lie between.
    const auto meets = [low, high](std::uint32_t from, std::uint32_t to) { return low <= to && high >= from; };
    switch (length) {
        case 2:
            return meets(0x80, 0x7FF);
        case 3:
            return meets(0x800, 0xD7FF) || meets(0xE000, 0xFFFF);
        case 4:
            return meets(0x10000, 0x10FFFF);
        default:
            return false;
    }
}

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD.
std::string expected_valid_utf8(std::string_view input) {
    std::string out;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t length = declared_length(static_cast<std::uint8_t>(input[at]));
        if (length == 1) {
            out.push_back(input[at]);
            ++at;
            continue;
        }
        std::size_t good = 0;
        // Grows the prefix byte by byte and remembers the longest that can still be completed.
        // With "\xF0\x9F\x93" at the end of the input, three of the four declared bytes are good,
        // so one replacement stands for all three. For a declared length of 0 the loop makes no
        // pass.
        for (std::size_t taken = 1; taken <= length && at + taken <= input.size(); ++taken) {
            if (!completes_to_well_formed(input.substr(at, taken), length)) {
                break;
            }
            good = taken;
        }
        if (length != 0 && good == length) {
            out.append(input.substr(at, length));
            at += length;
        } else {
            out.append(kReplacement);
            // At least one byte is passed over even if none was good, or the outer loop would
            // stand still.
            at += good == 0 ? 1 : good;
        }
    }
    return out;
}

std::vector<std::string_view> segments_of(std::string_view name) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // The loop runs one step past the last character, so that a final segment with no separator
    // behind it is collected too. Both kinds of slash separate, and "a//b/.\\c" gives a, b and c.
    for (std::size_t at = 0; at <= name.size(); ++at) {
        if (at == name.size() || name[at] == '/' || name[at] == '\\') {
            const std::string_view segment = name.substr(start, at - start);
            if (!segment.empty() && segment != ".") {
                segments.push_back(segment);
            }
            start = at + 1;
        }
    }
    return segments;
}

std::string expected_key(std::string_view name) {
    std::string key;
    for (const std::string_view segment : segments_of(name)) {
        key.append("/").append(segment);
    }
    // A name without any usable segment, such as "", "/" or "./", has the key "/".
    return key.empty() ? "/" : key;
}

void check_text(std::string_view input) {
    const std::string decoded = text::percent_decode(input);
    expect(decoded == expected_percent_decode(input), "percent_decode turns exactly %XX into a byte");

    const std::string valid = text::to_valid_utf8(input);
    expect(valid == expected_valid_utf8(input), "to_valid_utf8 replaces each maximal subpart with U+FFFD");
    expect(text::is_valid_utf8(valid), "to_valid_utf8 gives valid UTF-8");
    // The repair changes the text exactly when something in it is invalid. A U+FFFD already in the
    // input is valid and stays, so comparing the two texts is enough.
    expect(text::is_valid_utf8(input) == (valid == input), "is_valid_utf8 holds exactly for text left as it is");
}

// Compares asset_key with the separate version first, then checks properties that must hold for
// any name, so a mistake shared by both versions can still show.
void check_key(std::string_view name) {
    const std::string key = assets::asset_key(name);
    expect(key == expected_key(name), "asset_key joins the non-empty, non-\".\" segments behind \"/\"");
    expect(key.starts_with('/') && key.find('\\') == std::string::npos, "a key is a \"/\" path");
    expect(key == "/" || (!key.ends_with('/') && key.find("//") == std::string::npos), "a key has no empty segment");
    // Making a key from a key must change nothing, so a name that is already in key form finds the
    // same entry.
    expect(assets::asset_key(key) == key, "a key is its own key");
    // ".." is kept as a segment, never resolved: a key only names an entry spelled that way.
    std::size_t name_parents = 0;
    for (const std::string_view segment : segments_of(name)) {
        name_parents += segment == ".." ? 1 : 0;
    }
    std::size_t key_parents = 0;
    for (const std::string_view segment : segments_of(key)) {
        key_parents += segment == ".." ? 1 : 0;
    }
    // For "a/../b" both counts are 1, as the key is "/a/../b". A key that had resolved the segment
    // would count 0.
    expect(name_parents == key_parents, "asset_key keeps every \"..\" as a segment");
}

std::string expected_requested_name(std::string_view uri, std::string_view origin) {
    // Query and fragment are cut off before anything is decoded, so an escaped '?' stays part of
    // the name. Without either character the whole address is kept.
    std::string_view path = uri.substr(0, uri.find_first_of("?#"));
    // An address that does not start with the origin is treated as having an empty path, which
    // leads to "index.html" below.
    path = path.starts_with(origin) ? path.substr(origin.size()) : std::string_view{};
    if (!path.empty() && path.back() == '/') {
        path = path.substr(0, path.size() - 1);
    }
    // The escapes are decoded before the repair, because they can produce bytes that are not
    // UTF-8. The slash at the end was dropped earlier, so one written as "%2F" is kept.
    std::string name = expected_valid_utf8(expected_percent_decode(path));
    if (name.empty()) {
        return "index.html";
    }
    // Only one leading slash goes: "//a" gives "/a".
    return name.front() == '/' ? name.substr(1) : name;
}

// Works out the answer from the table's plain contents and compares it with what serve_asset gives
// for the same entries, so finding the entry and unpacking it are checked together.
void check_serve(const Table& table, std::string_view uri, std::string_view origin) {
    const std::string name = assets::requested_name(uri, origin);
    expect(name == expected_requested_name(uri, origin),
           "requested_name drops query, fragment, origin and one trailing \"/\", then decodes");
    expect(text::is_valid_utf8(name), "a requested name is valid UTF-8");
    check_key(name);

    const auto response = assets::serve_asset(table.entries(), uri, origin);
    // This holds for failures as well as for served assets, and the header must be the first in
    // the list.
    expect(!response.headers.empty() && response.headers.front().first == "Access-Control-Allow-Origin" &&
               response.headers.front().second == origin,
           "every answer allows the page's own origin");

    std::optional<std::string> served;
    // The candidates are tried in order and the first with content wins. For "docs", the full
    // table has neither "/docs" nor "/docs.html" and serves "/docs/index.html", while the bare
    // table already stops at "/docs.html". "/damaged.js" has no content, so the full table answers
    // it with its index.
    for (const std::string& key : {expected_key(name), expected_key(name + ".html"), expected_key(name + "/index.html"),
                                   std::string("/index.html")}) {
        served = table.content(key);
        if (served) {
            break;
        }
    }
    if (served) {
        expect(response.status == 200 && as_string(response.body) == *served,
               "an address is served the first entry its name, name.html, name/index.html or the index names");
        expect(!response.content_type.empty(), "a served asset has a content type");
    } else {
        // The text names the decoded and repaired name, not the address as it came in.
        expect(response.status == 500 && as_string(response.body) == "asset not found: " + name,
               "an address no entry answers is not found");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = leafdock::fuzz::as_text(data, size);
    // The whole input, with any line break in it, first serves as plain text and as a name; it is
    // split only afterwards.
    check_text(input);
    check_key(input);

    std::string_view uri = input;
    std::string_view origin = kOrigin;
    // Only the first line break splits, so later ones belong to the address. An empty first line
    // gives an empty origin, which every address starts with.
    if (const auto newline = input.find('\n'); newline != std::string_view::npos) {
        origin = input.substr(0, newline);
        uri = input.substr(newline + 1);
    }
    check_serve(full_table(), uri, origin);
    check_serve(bare_table(), uri, origin);

    // The raw input serves as the content here, so this also tries pairs of name and content that
    // neither table holds.
    expect(!assets::content_type_for(assets::requested_name(uri, origin), {data, size}).empty(),
           "every name and content has a content type");
    return 0;
}
