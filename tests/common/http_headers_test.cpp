/*
 * Checks how a header is found in a parsed list and how its value is taken from a raw line, both
 * without regard to ASCII case.
 */
#include "common/http_headers.hpp"

#include <gtest/gtest.h>

namespace leafdock::http {
namespace {

TEST(HttpHeaders, FindsTheFirstHeaderOfANameInAnyAsciiCase) {
    // Looking up "Origin" must give "b", the earlier of two entries whose names differ only in
    // case. "X-Key" has an empty value, which must stay distinct from a header that is not there:
    // a pointer to an empty string, not null.
    const Headers headers{{"Referer", "a"}, {"ORIGIN", "b"}, {"origin", "c"}, {"X-Key", ""}, {"\xC4", "d"}};
    struct Case {
        const char* name;
        const char* value;  // null: no such header
    };
    for (const Case& c : {Case{"referer", "a"}, Case{"Origin", "b"}, Case{"x-key", ""}, Case{"X-KEY", ""},
                          Case{"Accept", nullptr}, Case{"Origi", nullptr}, Case{"", nullptr}, Case{"\xE4", nullptr}}) {
        const std::string* found = find_header(headers, c.name);
        EXPECT_EQ(has_header(headers, c.name), c.value != nullptr) << c.name;
        if (c.value == nullptr) {
            EXPECT_EQ(found, nullptr) << c.name;
        } else {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(*found, c.value) << c.name;
        }
    }
    EXPECT_FALSE(has_header({}, "Accept"));
}

TEST(HttpHeaders, ReadsTheValueOfARawHeaderLineOfTheName) {
    struct Case {
        const char* line;
        std::optional<std::string_view> value;
    };
    // Blanks and the line end are trimmed around the value but kept inside it, as in "1 2". The
    // colon must follow the name directly, so "Content-Length : 5" has no value, while
    // "Content-Length:" has an empty one.
    for (const Case& c : {
             Case{"Content-Length: 12\r\n", "12"},
             Case{"content-length:12", "12"},
             Case{"CONTENT-LENGTH: \t 5 \t\r\n", "5"},
             Case{"Content-Length: 1 2\r\n", "1 2"},
             Case{"Content-Length:\r\n", ""},
             Case{"Content-Length : 5\r\n", std::nullopt},
             Case{"Content-Lengthy: 5\r\n", std::nullopt},
             Case{"X-Content-Length: 5\r\n", std::nullopt},
             Case{"Content-Length", std::nullopt},
             Case{"Content-Len", std::nullopt},
             Case{"", std::nullopt},
         }) {
        EXPECT_EQ(header_line_value(c.line, "Content-Length"), c.value) << c.line;
    }
}

}  // namespace
}  // namespace leafdock::http
