/*
 * Runs serve_asset over a small table of Brotli-compressed files and compares status, content
 * type, body and headers with fixed expectations. TestTable compresses the contents, keeps the
 * keys and streams alive, and offers them as the views that serve_asset reads. One test asks a
 * full table for many spellings of an address; the other uses a table without a usable index page,
 * where the fallback has nothing left to serve.
 */
#include "host/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace leafdock::assets {
namespace {

using namespace std::string_literals;

constexpr std::string_view kOrigin = "leafdock://localhost";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The size goes in as the buffer's capacity and comes back as the number of bytes written, so the
// buffer is cut to it afterwards; otherwise the stream would carry trailing zeros. The 22 is the
// base-two logarithm of the window size.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = output.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, output.data()));
    output.resize(size);
    return output;
}

// A page of a few files, as the build would embed it, plus one value that is no Brotli stream.
class TestTable {
public:
    // Each key and stream is stored first and only then viewed through back(), so an entry points
    // at the table's own copy and not at the caller's list. The third value of an entry is the
    // size before compression.
    TestTable(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [key, content] : files) {
            keys_.push_back(key);
            streams_.push_back(compress(content));
            entries_.push_back({keys_.back(), streams_.back(), content.size()});
        }
    }
    // A copy's entries would still view the strings and streams of the table it was copied from,
    // and would dangle once that table is gone.
    TestTable(const TestTable&) = delete;
    TestTable& operator=(const TestTable&) = delete;
    // Moving a deque keeps its elements in place, so the entries' views stay valid.
    TestTable(TestTable&&) = default;
    TestTable& operator=(TestTable&&) = default;
    ~TestTable() = default;

    // Adds an entry that can be found by its name but not decompressed; the claimed size of 64
    // belongs to no real content.
    void add_damaged(const std::string& key) {
        keys_.push_back(key);
        streams_.push_back(bytes_of("this is not brotli"));
        entries_.push_back({keys_.back(), streams_.back(), 64});
    }
    [[nodiscard]] std::span<const EmbeddedAsset> entries() const { return entries_; }

private:
    // These are deques because push_back leaves the existing elements in place. A growing vector
    // would move its strings, and a short string may keep its characters inside the object, so
    // earlier views would break.
    std::deque<std::string> keys_;
    std::deque<std::vector<std::uint8_t>> streams_;
    std::vector<EmbeddedAsset> entries_;
};

// The bodies all differ, so a comparison shows which file answered and not merely that some page
// did.
const std::string kIndex = "<!DOCTYPE html><html lang=\"en\"><body>workspace</body></html>";
const std::string kNotFound = "<!DOCTYPE html><title>404</title>";
const std::string kStyles = ":root{color-scheme:light}";
const std::string kChunk = "import{a}from\"./b.js\";a();";
const std::string kDocs = "<html>docs</html>";

// Builds the table for the lookup test. Some entries set name against content: feed.json holds XML
// and icon.bin starts with a PNG signature. Others test the text handling, such as latin1.html,
// whose byte E9 is not valid UTF-8 there, and a key with a two-byte letter.
TestTable page_table() {
    TestTable table{
        {"/index.html", kIndex},
        {"/404.html", kNotFound},
        {"/index.txt", "1:I[\"payload\"]"},
        {"/_next/static/css/app-1.css", kStyles},
        {"/_next/static/chunks/main-2.js", kChunk},
        {"/docs/index.html", kDocs},
        {"/latin1.html", "<p>caf\xE9</p>"},
        {"/logo.svg", "<?xml version=\"1.0\"?><svg/>"},
        {"/feed.json", "<?xml version=\"1.0\"?><feed/>"},
        {"/data.json", "{\"a\":1}"},
        {"/icon.bin", "\x89PNG\r\n\x1A\n...."s},
        {"/notes.xyz", "plain words"},
        {"/\xC3\xA4.txt", "umlaut"},
    };
    table.add_damaged("/broken.js");
    return table;
}

// Each row is an address and the full answer due to it. An address that leads to no readable file
// still gets status 200 and the index page, so the body is what tells a hit from the fallback.
TEST(AssetServer, AnswersRequestsByTheLookupRules) {
    struct Case {
        std::string uri;
        int status;
        std::string_view content_type;
        std::string body;
    };
    // "/index" is found as "/index.html" and "/docs" as "/docs/index.html". Queries, fragments,
    // backslashes, doubled slashes and "%2E" are resolved before the lookup, but ".." is not:
    // "/_next/../404.html" gets the index page, not the 404 page. Content beats the name for
    // feed.json, which comes out as text/xml, while logo.svg keeps image/svg+xml although it also
    // starts with an XML declaration.
    const Case cases[] = {
        {"leafdock://localhost", 200, "text/html", kIndex},
        {"leafdock://localhost/", 200, "text/html", kIndex},
        {"leafdock://localhost/index.html", 200, "text/html", kIndex},
        {"leafdock://localhost/index", 200, "text/html", kIndex},
        {"leafdock://localhost/404", 200, "text/html", kNotFound},
        {"leafdock://localhost/index.txt", 200, "text/plain", "1:I[\"payload\"]"},
        {"leafdock://localhost/_next/static/css/app-1.css?v=2", 200, "text/css", kStyles},
        {"leafdock://localhost/_next/static/css/app-1.css#x?y", 200, "text/css", kStyles},
        {"leafdock://localhost/_next/static/chunks/main-2.js", 200, "text/javascript", kChunk},
        {"leafdock://localhost/_next\\static\\chunks\\main-2.js", 200, "text/javascript", kChunk},
        {"leafdock://localhost/./_next//static/css/app-1.css", 200, "text/css", kStyles},
        {"leafdock://localhost/index%2Ehtml", 200, "text/html", kIndex},
        {"leafdock://localhost/index.html/", 200, "text/html", kIndex},
        {"leafdock://localhost/docs", 200, "text/html", kDocs},
        {"leafdock://localhost/docs/", 200, "text/html", kDocs},
        // Unknown names get the workspace page, whose content decides the type over the name.
        {"leafdock://localhost/no/such/file.js", 200, "text/html", kIndex},
        {"leafdock://localhost/INDEX.HTML", 200, "text/html", kIndex},
        {"leafdock://localhost/../index.html", 200, "text/html", kIndex},
        {"leafdock://localhost/_next/../404.html", 200, "text/html", kIndex},
        {"leafdock://localhost/%FF.txt", 200, "text/html", kIndex},
        {"leafdock://localhost/broken.js", 200, "text/html", kIndex},
        {"https://example.com/404.html", 200, "text/html", kIndex},
        {"leafdock://localhost/%C3%A4.txt", 200, "text/plain", "umlaut"},
        {"leafdock://localhost/latin1.html", 200, "text/html", "<p>caf\xEF\xBF\xBD</p>"},
        {"leafdock://localhost/logo.svg", 200, "image/svg+xml", "<?xml version=\"1.0\"?><svg/>"},
        {"leafdock://localhost/feed.json", 200, "text/xml", "<?xml version=\"1.0\"?><feed/>"},
        {"leafdock://localhost/data.json", 200, "application/json", "{\"a\":1}"},
        {"leafdock://localhost/icon.bin", 200, "image/png", "\x89PNG\r\n\x1A\n...."s},
        {"leafdock://localhost/notes.xyz", 200, "text/html", "plain words"},
    };
    const TestTable table = page_table();
    for (const Case& c : cases) {
        const shell::SchemeResponse response = serve_asset(table.entries(), c.uri, kOrigin);
        EXPECT_EQ(response.status, c.status) << c.uri;
        EXPECT_EQ(response.content_type, c.content_type) << c.uri;
        EXPECT_EQ(text_of(response.body), c.body) << c.uri;
        // The comparison covers the whole list, so an extra header fails as well. The outer
        // parentheses keep the macro from splitting its argument at the commas inside the braces.
        EXPECT_EQ(response.headers, (decltype(response.headers){{"Access-Control-Allow-Origin", std::string(kOrigin)}}))
            << c.uri;
    }
}

// The table holds a 404 page, yet that page is not used as a fallback: without an index the answer
// is a plain text with status 500. The text names the path after cleaning, so "a%2Fb/?q" becomes
// "a/b", the root appears as index.html, and the cut-off sequence "%E2%82" turns into a single
// replacement character.
TEST(AssetServer, AnswersNotFoundOnlyWithoutAUsableIndex) {
    TestTable table{{"/404.html", kNotFound}};
    const std::pair<std::string, std::string> cases[] = {
        {"leafdock://localhost/", "asset not found: index.html"},
        {"leafdock://localhost/a%2Fb/?q", "asset not found: a/b"},
        {"leafdock://localhost/%E2%82", "asset not found: \xEF\xBF\xBD"},
    };
    for (const auto& [uri, body] : cases) {
        const shell::SchemeResponse response = serve_asset(table.entries(), uri, kOrigin);
        EXPECT_EQ(response.status, 500) << uri;
        EXPECT_EQ(response.content_type, "text/plain") << uri;
        EXPECT_EQ(text_of(response.body), body) << uri;
        EXPECT_EQ(response.headers.size(), 1U) << uri;
    }
    // An index that is present but cannot be decompressed counts as no index, so the answer stays
    // 500.
    table.add_damaged("/index.html");
    EXPECT_EQ(serve_asset(table.entries(), "leafdock://localhost/", kOrigin).status, 500);
}

}  // namespace
}  // namespace leafdock::assets
