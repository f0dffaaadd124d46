/*
 * Checks how version text is parsed, written back, ordered and used to decide on an update. The
 * tables pass through parsed(), which uses the lenient manifest parser, and the results go to
 * version_text, compare_versions or is_update. Ordering has two levels: compare_precedence ignores
 * build metadata, while compare_versions uses it to break ties.
 */
#include "update/semver.hpp"

#include <gtest/gtest.h>

namespace leafdock::update {
namespace {

Version parsed(std::string_view text) {
    auto version = parse_manifest_version(text);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. On
    // failure the test is marked as failed and goes on with a default Version.
    EXPECT_TRUE(version) << text << ": " << (version ? "" : version.error().message);
    return version ? *version : Version{};
}

// Leading v characters are dropped, however many there are. Zeros at the front of build
// identifiers survive, as in build.005, and a number may reach 18446744073709551615, the largest
// value of 64 unsigned bits.
TEST(Semver, ParsesAndWritesCanonicalText) {
    struct Case {
        const char* text;
        const char* canonical;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"0.1.0", "0.1.0"},
             {"v1.2.0", "1.2.0"},
             {"vvv1.2.0", "1.2.0"},
             {"1.0.0-alpha.1+build.005", "1.0.0-alpha.1+build.005"},
             {"1.0.0+001", "1.0.0+001"},
             {"18446744073709551615.0.0", "18446744073709551615.0.0"},
             {"1.0.0-x-y-z.--", "1.0.0-x-y-z.--"},
         }) {
        EXPECT_EQ(version_text(parsed(c.text)), c.canonical) << c.text;
    }
}

// One above the 64-bit maximum is refused rather than wrapped round. A leading zero is refused in
// the core numbers and in a numeric pre-release part such as -01, though build metadata may have
// one.
TEST(Semver, RejectsWhatIsNotSemanticVersionText) {
    for (const char* text :
         {"", "v", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3+a_b",
          " 1.2.3", "1.2.3 ", "V1.2.3", "18446744073709551616.0.0", "1.2.x", "-1.2.3"}) {
        EXPECT_FALSE(parse_manifest_version(text)) << text;
    }
    // The strict parser refuses the v prefix that parse_manifest_version drops.
    EXPECT_FALSE(parse_version("v1.2.3"));
}

// Numeric identifiers compare by value, so beta.2 is below beta.11, and they rank below words even
// with 23 digits, too many for 64 bits. In build metadata, equal values are settled by the leading
// zeros: +1 is below +01. Letters follow byte order, so B comes before a.
TEST(Semver, OrdersByPrecedenceThenBuildMetadata) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"0.1.0", "0.2.0-beta.1"},
             {"0.1.0-beta", "0.1.0"},
             {"0.1.0", "0.1.0+1"},
             {"1.0.0", "2.0.0"},
             {"2.0.0", "2.1.0"},
             {"2.1.0", "2.1.1"},
             {"1.9.0", "1.10.0"},
             {"1.0.0-alpha", "1.0.0-alpha.1"},
             {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
             {"1.0.0-alpha.beta", "1.0.0-beta"},
             {"1.0.0-beta", "1.0.0-beta.2"},
             {"1.0.0-beta.2", "1.0.0-beta.11"},
             {"1.0.0-beta.11", "1.0.0-rc.1"},
             {"1.0.0-rc.1", "1.0.0"},
             {"1.0.0-99999999999999999999999", "1.0.0-a"},
             {"1.0.0+1", "1.0.0+01"},
             {"1.0.0+9", "1.0.0+10"},
             {"1.0.0+1", "1.0.0+a"},
             {"1.0.0+a", "1.0.0+b"},
             {"1.0.0+a", "1.0.0+a.1"},
             {"1.0.0+B", "1.0.0+a"},
         }) {
        EXPECT_LT(compare_versions(parsed(c.lower), parsed(c.higher)), 0) << c.lower << " < " << c.higher;
        // The reversed pair catches a comparison that gives the same sign whatever the order of
        // its arguments.
        EXPECT_GT(compare_versions(parsed(c.higher), parsed(c.lower)), 0) << c.higher << " > " << c.lower;
    }
    EXPECT_EQ(compare_precedence(parsed("1.0.0+1"), parsed("1.0.0+2")), 0);
    EXPECT_EQ(compare_versions(parsed("1.0.0+1"), parsed("1.0.0+1")), 0);
}

// Without downgrades the offered version must rank higher, and build metadata counts: 0.1.0+1
// updates 0.1.0. With downgrades any difference is enough, so 0.0.9 is offered to 0.1.0, but an
// equal version is not.
TEST(Semver, DecidesWhetherAnUpdateIsOffered) {
    struct Case {
        const char* current;
        const char* offered;
        bool allow_downgrades;
        bool update;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"0.1.0", "0.2.0", false, true},
             {"0.1.0", "v0.2.0", false, true},
             {"0.1.0", "0.1.0", false, false},
             {"0.1.0", "0.0.9", false, false},
             {"0.1.0", "0.2.0-beta.1", false, true},
             {"0.1.0", "0.1.0-beta", false, false},
             {"0.1.0", "0.1.0+1", false, true},
             {"0.1.0", "0.0.9", true, true},
             {"0.1.0", "0.1.0", true, false},
             {"0.1.0", "0.1.0+1", true, true},
             {"0.1.0+1", "0.1.0+01", true, true},
         }) {
        EXPECT_EQ(is_update(parsed(c.current), parsed(c.offered), c.allow_downgrades), c.update)
            << c.current << " -> " << c.offered << " downgrades " << c.allow_downgrades;
    }
}

}  // namespace
}  // namespace leafdock::update
