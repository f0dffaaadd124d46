/*
 * Checks which byte sequences count as UTF-8 and how many replacement characters a repair puts in.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace leafdock::text {
namespace {

TEST(Utf8, ValidatesAndRepairsEachMaximalInvalidPart) {
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // A start that could still be completed is replaced as a whole, so "\xE2\x82" gives one
    // U+FFFD. 0xC0 can open no valid sequence, so it and the byte after it are replaced one by
    // one. Some literals are split because a hex escape would otherwise take in the letter that
    // follows.
    for (const Case& c : {
             Case{"plain.pdf", true, "plain.pdf"}, Case{"\xC3\x84rger.pdf", true, "\xC3\x84rger.pdf"},
             Case{"\xF0\x9F\x93\x84", true, "\xF0\x9F\x93\x84"},
             Case{"a\xFF"
                  "b",
                  false, "a" + fffd + "b"},
             Case{"\xC0\xAF", false, fffd + fffd},                        // overlong
             Case{"\xED\xA0\x80", false, fffd + fffd + fffd},             // surrogate
             Case{"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // beyond U+10FFFF
             Case{"\xE2\x82"
                  "x",
                  false, fffd + "x"},  // cut short: one replacement
             Case{"end\xF0\x9F\x93", false, "end" + fffd},
             Case{"/tmp/\xE9t\xE9/a.pdf", false, "/tmp/" + fffd + "t" + fffd + "/a.pdf"},
             Case{"\x80", false, fffd},  // a continuation byte alone
         }) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
        EXPECT_EQ(to_valid_utf8(c.text), c.repaired) << c.text;
    }
}

}  // namespace
}  // namespace leafdock::text
