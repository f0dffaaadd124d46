/*
 * These tests turn a SchemeResponse into the status, reason phrase and single header string of a
 * ResponseHead, first with clean input and then with headers that cannot be written on one line.
 */
#include "shell/windows/webview2_response.hpp"

#include <gtest/gtest.h>

namespace leafdock::shell::webview2 {
namespace {

// Content-Type leads, CR LF stands between headers and none follows the last. An empty content
// type adds no line, and a status without a known phrase, such as 299, gives an empty reason.
TEST(WebView2Response, AnAssetsHeadIsItsStatusReasonAndHeaderBlock) {
    const ResponseHead head = response_head(SchemeResponse{
        .status = 200,
        .content_type = "text/html",
        .headers = {{"Access-Control-Allow-Origin", "http://leafdock.localhost"}},
        .body = {},
    });
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.reason, "OK");
    EXPECT_EQ(head.headers, "Content-Type: text/html\r\nAccess-Control-Allow-Origin: http://leafdock.localhost");

    const ResponseHead missing =
        response_head(SchemeResponse{.status = 500, .content_type = "text/plain", .headers = {}, .body = {}});
    EXPECT_EQ(missing.reason, "Internal Server Error");
    EXPECT_EQ(missing.headers, "Content-Type: text/plain");
    EXPECT_EQ(response_head(SchemeResponse{.status = 299, .content_type = {}, .headers = {}, .body = {}}).headers, "");
    EXPECT_EQ(reason_phrase(299), "");
}

TEST(WebView2Response, AHeaderThatWouldBreakTheBlockIsLeftOut) {
    // A rejected header is dropped whole, not trimmed, while an empty value is kept. The explicit
    // length 3 carries the NUL into the string.
    const ResponseHead head = response_head(SchemeResponse{
        .status = 200,
        .content_type = "text/plain\r\nSet-Cookie: a=b",
        .headers = {{"X-Good", "kept"},
                    {"X-Split", "one\r\nSet-Cookie: a=b"},
                    {"X-Bare-Newline", "one\ntwo"},
                    {"Bad Name", "x"},
                    {"Bad:Name", "x"},
                    {"", "x"},
                    {"X-Nul", std::string("a\0b", 3)},
                    {"X-Empty-Value", ""}},
        .body = {},
    });
    EXPECT_EQ(head.headers, "X-Good: kept\r\nX-Empty-Value: ");
}

}  // namespace
}  // namespace leafdock::shell::webview2
