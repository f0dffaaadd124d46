/*
 * Checks with tables of cases that letter case is ignored for the 26 ASCII letters and for no
 * other byte.
 */
#include "common/ascii.hpp"

#include <gtest/gtest.h>

namespace leafdock::ascii {
namespace {

TEST(Ascii, LowersOnlyTheAsciiCapitals) {
    struct Case {
        char c;
        char lower;
    };
    // '@' and '[' stand directly before 'A' and after 'Z', so a range that is off by one changes
    // one of them. 0xC4 and 0xDE are capitals in Latin-1, which a lowering that follows the locale
    // could change.
    for (const Case& c : {Case{'A', 'a'}, Case{'Z', 'z'}, Case{'a', 'a'}, Case{'@', '@'}, Case{'[', '['},
                          Case{'0', '0'}, Case{'\xC4', '\xC4'}, Case{'\xDE', '\xDE'}, Case{'\0', '\0'}}) {
        EXPECT_EQ(to_lower(c.c), c.lower) << static_cast<int>(c.c);
    }
}

TEST(Ascii, ComparesAndMatchesPrefixesWithoutRegardToAsciiCase) {
    struct Case {
        const char* text;
        const char* other;
        bool equal;
        bool prefix;
    };
    for (const Case& c : {
             Case{"Content-Length", "content-length", true, true},
             Case{"FILE://", "file://", true, true},
             Case{"", "", true, true},
             Case{"file:///a.pdf", "file://", false, true},
             Case{"file:", "file://", false, false},
             Case{"fil@", "fil`", false, false},  // the neighbours of 'A' and 'Z' are no letters
             Case{"a[", "A{", false, false},
             Case{"\xC4rger", "\xE4rger", false, false},  // Latin-1 capitals are not ASCII
             Case{"x-origin", "origin", false, false},
         }) {
        EXPECT_EQ(equals_ignoring_case(c.text, c.other), c.equal) << c.text << " / " << c.other;
        EXPECT_EQ(starts_with_ignoring_case(c.text, c.other), c.prefix) << c.text << " / " << c.other;
    }
}

}  // namespace
}  // namespace leafdock::ascii
