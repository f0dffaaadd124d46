/*
 * Checks how the text of an HTTP request head is read into either a WebSocket request or a refusal
 * with a status, and how the answers to both are worded. Two builders derive the heads from one
 * sample handshake, and tables pair each input with its expected result. A stub hash is passed in
 * where a real SHA-1 would go, so the tests also see exactly which bytes get hashed. The expected
 * leniency and statuses are libsoup's, and the rules for keys are GLib's.
 */
#include "shell/websocket/handshake.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace leafdock::shell {
namespace {

// RFC 6455's sample: the key, and the SHA-1 of the key followed by the protocol's GUID.
constexpr std::string_view kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr std::string_view kSampleKeyed = "dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// In base64 these bytes are kSampleAccept: the first three, b3 7a 4f, split into the 6-bit values
// 44, 55, 41 and 15, which are its first letters "s3pP".
constexpr std::array<std::uint8_t, 20> kSampleDigest = {0xb3, 0x7a, 0x4f, 0x2c, 0xc0, 0x62, 0x4f, 0x16, 0x90, 0xf6,
                                                        0x46, 0x06, 0xcf, 0x38, 0x59, 0x45, 0xb2, 0xbe, 0xc4, 0xea};
constexpr std::string_view kSampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Knows the digest of the sample only: a handshake that hashes anything else fails the test.
std::array<std::uint8_t, 20> sample_sha1(std::string_view bytes) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only in
    // void functions.
    EXPECT_EQ(bytes, kSampleKeyed);
    return bytes == kSampleKeyed ? kSampleDigest : std::array<std::uint8_t, 20>{};
}

// A browser's handshake, with `extra` header lines after the usual ones.
std::string upgrade_head(std::string_view extra = "", std::string_view request_line = "GET /socket?id=7 HTTP/1.1") {
    // Each line in `extra` must bring its own "\r\n". The head ends after its last header line,
    // without the empty line that closes a head on the wire.
    return std::string(request_line) +
           "\r\nHost: 127.0.0.1:4100\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
           std::string(kSampleKey) + "\r\nSec-WebSocket-Version: 13\r\n" + std::string(extra);
}

// The sample handshake, with `from` in it replaced by `to`.
std::string upgrade_head_with(std::string_view from, std::string_view to) {
    // The Origin line is part of this head, so accepted cases built from it expect that origin.
    std::string head = upgrade_head("Origin: leafdock://localhost\r\n");
    const std::size_t at = head.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Only the first occurrence is replaced. If `from` is missing, `at` is npos and replace throws
    // std::out_of_range, so a mistyped case cannot pass as an unchanged head.
    return head.replace(at, from.size(), to);
}

TEST(WebSocketHandshake, AcceptsAnUpgradeAsLibsoupReadIt) {
    struct Case {
        std::string head;
        std::string target;
        // Empty when the head has no Origin line.
        std::string origin;
    };
    // The accepted oddities, in order: empty lines before the request line, runs of blanks within
    // it, names and tokens in any case, and Connection as a list or repeated. Of two Origin lines
    // the last counts, a folded line is joined with one space, a lone CR becomes a space, and a
    // byte that is not UTF-8 becomes U+FFFD. An announced body of length 0 is no obstacle, and
    // malformed header lines do not spoil the rest.
    const std::vector<Case> cases = {
        {upgrade_head("Origin: leafdock://localhost\r\n"), "/socket?id=7", "leafdock://localhost"},
        {upgrade_head(), "/socket?id=7", ""},
        {"\r\n\r\n" + upgrade_head(), "/socket?id=7", ""},
        {upgrade_head("", "GET\t /a%20b?c=d \tHTTP/1.1 "), "/a%20b?c=d", ""},
        {upgrade_head_with("Upgrade: websocket", "UPGRADE:WebSocket  "), "/socket?id=7", "leafdock://localhost"},
        {upgrade_head_with("Connection: Upgrade", "Connection: keep-alive, upgrade"), "/socket?id=7",
         "leafdock://localhost"},
        {upgrade_head_with("Connection: Upgrade", "Connection: keep-alive\r\nConnection: Upgrade"), "/socket?id=7",
         "leafdock://localhost"},
        {upgrade_head("Origin: a\r\nOrigin: leafdock://localhost\r\n"), "/socket?id=7", "leafdock://localhost"},
        {upgrade_head("Origin: leafdock:\r\n  //localhost \r\n"), "/socket?id=7", "leafdock: //localhost"},
        {upgrade_head("Origin: a\rb\xff\r\n"), "/socket?id=7", "a b\xEF\xBF\xBD"},
        {upgrade_head("Content-Length: 0\r\nTransfer-Encoding: identity\r\nExpect: 100-continue\r\n"), "/socket?id=7",
         ""},
        {upgrade_head("No colon here\r\nSpace in name: x\r\n: no name\r\n"), "/socket?id=7", ""},
    };
    for (const Case& c : cases) {
        const auto reading = read_websocket_request(c.head, sample_sha1);
        const auto* request = std::get_if<WebSocketRequest>(&reading);
        // get_if gives null when the reading holds a refusal, so this must stop the test before
        // the pointer is used. It also ends the loop, leaving later cases unchecked.
        ASSERT_NE(request, nullptr) << c.head;
        EXPECT_EQ(request->target, c.target) << c.head;
        EXPECT_EQ(request->origin, c.origin) << c.head;
        EXPECT_EQ(request->accept, kSampleAccept) << c.head;
    }
}

TEST(WebSocketHandshake, RefusesAnythingElseWithLibsoupsStatus) {
    struct Case {
        std::string head;
        int status;
    };
    // A malformed version is 400 while a well-formed but unsupported one is 505, even when its
    // digits overflow an integer. HTTP/1.0 parses, yet cannot upgrade, hence 400. The head with a
    // NUL gives its length, 8, because a plain literal would end at the NUL. A comma inside quotes
    // does not split the Connection list, and a vertical tab is not skipped as a blank.
    const std::vector<Case> cases = {
        // No request line.
        {"", 400},
        {"\r\n\r\n", 400},
        {"GET\r\n", 400},
        {"GET /\r\n", 400},
        {"GET / HTTP/1.1", 400},
        {upgrade_head("", "GET / HTTP/x.1"), 400},
        {upgrade_head("", "GET / HTTP/1.x"), 400},
        {upgrade_head("", "GET / HTTP/1.1 extra"), 400},
        {upgrade_head("", "GET / HTTP/2.0"), 505},
        {upgrade_head("", "GET / HTTP/1.2"), 505},
        {upgrade_head("", "GET / HTTP/1.99999999999999999999999"), 505},
        {upgrade_head(std::string("X: a\0b\r\n", 8)), 400},
        // A request, but no WebSocket upgrade.
        {upgrade_head("", "POST / HTTP/1.1"), 400},
        {upgrade_head("", "get / HTTP/1.1"), 400},
        {upgrade_head("", "GET / HTTP/1.0"), 400},
        {upgrade_head_with("Upgrade: websocket\r\n", ""), 400},
        {upgrade_head_with("Upgrade: websocket", "Upgrade: h2c"), 400},
        {upgrade_head("Upgrade: websocket\r\n"), 400},
        {upgrade_head_with("Connection: Upgrade", "Connection: keep-alive"), 400},
        {upgrade_head_with("Connection: Upgrade", "Connection: \"keep-alive, Upgrade\""), 400},
        {upgrade_head_with("Connection: Upgrade", "Connection:\vUpgrade"), 400},
        {upgrade_head_with("Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"), 400},
        {upgrade_head("Sec-WebSocket-Version: 13\r\n"), 400},
        {upgrade_head_with("Sec-WebSocket-Key: ", "Sec-WebSocket-Nonce: "), 400},
        {upgrade_head_with("Sec-WebSocket-Key: ", "Sec-WebSocket-Key: x"), 400},
        // A body is announced.
        {upgrade_head("Content-Length: 5\r\n"), 400},
        {upgrade_head("Content-Length: zero\r\n"), 400},
        {upgrade_head("Transfer-Encoding: chunked\r\nContent-Length: 0\r\n"), 400},
        {upgrade_head("Transfer-Encoding: gzip\r\n"), 400},
        // An expectation no server meets.
        {upgrade_head("Expect: 100-continue\r\nExpect: more\r\n"), 417},
        {upgrade_head("Expect: more\r\n", "POST / HTTP/1.0"), 417},
    };
    for (const Case& c : cases) {
        const auto reading = read_websocket_request(c.head, sample_sha1);
        const auto* refusal = std::get_if<RefuseSocket>(&reading);
        ASSERT_NE(refusal, nullptr) << c.head;
        EXPECT_EQ(refusal->status, c.status) << c.head;
    }
}

TEST(WebSocketHandshake, KeysAreSixteenBytesAsGlibDecodesThem) {
    // Sixteen bytes take 24 characters: five full groups give 15 bytes and a last group ending in
    // "==" gives one more. With a single "=" the sum is 15 + 2 = 17, and with no padding it is 18,
    // so both are refused. "AA==" in front gives 1 + 15 = 16 and passes.
    const std::pair<std::string_view, bool> cases[] = {
        {kSampleKey, true},
        {"AAAAAAAAAAAAAAAAAAAAAA==", true},
        {"+/+/+/+/+/+/+/+/+/+/+w==", true},
        // GLib's decoder lets padding shorten any group, and reads padding early in a group as zero bits.
        {"AA==AAAAAAAAAAAAAAAAAAAA", true},
        {"==AAAAAAAAAAAAAAAAAAAA==", true},
        {"AAAAAAAAAAAAAAAAAAAAAAA=", false},
        {"AAAAAAAAAAAAAAAAAAAAAAAA", false},
        {"AAAAAAAAAAAAAAAAAAAAA==", false},
        {"AAAAAAAAAAAAAAAAAAAAAAA==", false},
        {"AAAAAAAAAAAAAAAAAAAA!A==", false},
        {"AAAAAAAAAAAAAAAAAAAA A==", false},
        {"", false},
    };
    for (const auto& [key, valid] : cases) {
        EXPECT_EQ(is_websocket_key(key), valid) << key;
    }
}

TEST(WebSocketHandshake, AcceptKeyIsTheBase64OfTheKeyedDigest) {
    EXPECT_EQ(websocket_accept(kSampleKey, sample_sha1), kSampleAccept);
}

TEST(WebSocketHandshake, AnswersCarryLibsoupsReasonPhrases) {
    // A status without a known phrase still gets a complete response, with its number printed as
    // it is, even when negative. Content-Length: 0 tells the client that no body follows.
    const std::pair<int, std::string_view> cases[] = {
        {400, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {403, "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {404, "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {408, "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {413, "HTTP/1.1 413 Request Entity Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {417, "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {505, "HTTP/1.1 505 HTTP Version Not Supported\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {599, "HTTP/1.1 599 Unknown Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {-1, "HTTP/1.1 -1 Unknown Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(websocket_refusal_response(status), text) << status;
    }
    // The empty line at the end matters: after it the connection carries WebSocket frames instead
    // of HTTP.
    EXPECT_EQ(websocket_upgrade_response(kSampleAccept),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

}  // namespace
}  // namespace leafdock::shell
