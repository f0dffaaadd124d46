/*
 * Checks percent decoding under two rules: the forgiving one, which leaves malformed escapes as
 * written, and a strict one, which refuses the whole text.
 */
#include "common/percent_decode.hpp"

#include <gtest/gtest.h>

namespace leafdock::text {
namespace {

TEST(PercentDecode, PercentDecodesOnlyWellFormedEscapes) { EXPECT_EQ(percent_decode("%41%2f%zz%4"), "A/%zz%4"); }

TEST(PercentDecode, DecodesUnderTheCallersRule) {
    const PercentRule forgiving{};
    // The length of 2 is needed because the set begins with a NUL byte, at which a view made from
    // the pointer alone would end.
    const PercentRule path{.refuse_malformed = true, .refused_bytes = std::string_view("\0/", 2)};
    struct Case {
        std::string text;
        std::optional<std::string> forgiving;
        std::optional<std::string> path;
    };
    // In "%%41" the first '%' opens no escape, so the forgiving rule keeps it and decodes from the
    // next byte on, giving "%A". A refused byte counts only when an escape produced it.
    for (const Case& c : {
             Case{"", "", ""},
             Case{"plain", "plain", "plain"},
             Case{"%41%62%2e", "Ab.", "Ab."},
             Case{"%C3%84rger", "\xC3\x84rger", "\xC3\x84rger"},
             Case{"%ff%FF", "\xFF\xFF", "\xFF\xFF"},
             Case{"a%20b", "a b", "a b"},
             Case{"%2541", "%41", "%41"},  // decoded once
             Case{"a%2Fb", "a/b", std::nullopt},
             Case{"a%2fb", "a/b", std::nullopt},
             Case{"a%00b", std::string("a\0b", 3), std::nullopt},
             Case{"/a/b", "/a/b", "/a/b"},  // a '/' written as itself is no escape
             Case{"%zz", "%zz", std::nullopt},
             Case{"%4", "%4", std::nullopt},
             Case{"a%", "a%", std::nullopt},
             Case{"%%41", "%A", std::nullopt},
             Case{"%4g", "%4g", std::nullopt},
         }) {
        EXPECT_EQ(percent_decode(c.text, forgiving), c.forgiving) << c.text;
        EXPECT_EQ(percent_decode(c.text, path), c.path) << c.text;
        // A call without a rule must behave as the forgiving one.
        EXPECT_EQ(percent_decode(c.text), c.forgiving) << c.text;
    }
}

}  // namespace
}  // namespace leafdock::text
