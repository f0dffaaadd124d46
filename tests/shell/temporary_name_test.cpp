/*
 * Holds name_for and matches to the same shape, for the patterns of both document_temporaries and
 * update_temporaries. One test compares generated names with literal strings and feeds names back
 * to matches; the other sets near misses beside well-formed names in a table. It all works on
 * strings alone, so no folder or file is needed.
 */
#include "shell/temporary_name.hpp"

#include <gtest/gtest.h>

namespace leafdock::shell {
namespace {

TEST(TemporaryName, IsThePrefixSixteenLowercaseHexDigitsAndTheSuffix) {
    EXPECT_EQ(document_temporaries().name_for(0), ".leafdock-0000000000000000.tmp");
    EXPECT_EQ(document_temporaries().name_for(0x0123456789ABCDEF), ".leafdock-0123456789abcdef.tmp");
    EXPECT_EQ(update_temporaries("leafdock").name_for(UINT64_MAX), ".leafdock.update-ffffffffffffffff");
    // Zero and UINT64_MAX are the ends of the range. 42 is 2a in hex, so its name needs fourteen
    // zeros in front to reach the sixteen digits.
    for (const std::uint64_t random : {std::uint64_t{0}, std::uint64_t{42}, UINT64_MAX}) {
        EXPECT_TRUE(document_temporaries().matches(document_temporaries().name_for(random))) << random;
        EXPECT_TRUE(update_temporaries("leafdock").matches(update_temporaries("leafdock").name_for(random))) << random;
    }
}

// What a sweep removes goes by these answers: anything a person or another program could have
// named must fall outside.
TEST(TemporaryName, MatchesOnlyTheExactShapeOfItsOwnNames) {
    struct Case {
        TemporaryPattern pattern;
        const char* name;
        bool matches;
    };
    const TemporaryPattern document = document_temporaries();
    const TemporaryPattern update = update_temporaries("leafdock");
    // The digit count must be exactly sixteen: ending in abcde leaves fifteen and in abcdef0 makes
    // seventeen, so both are refused. The update pattern has no suffix, so its name with .tmp
    // appended fails too, while a space in the name given to update_temporaries is allowed.
    for (const Case& c : {
             Case{document, ".leafdock-0123456789abcdef.tmp", true},
             Case{document, ".leafdock-ffffffffffffffff.tmp", true},
             Case{document, ".leafdock-0123456789ABCDEF.tmp", false},
             Case{document, ".leafdock-0123456789abcdeg.tmp", false},
             Case{document, ".leafdock-0123456789abcde.tmp", false},
             Case{document, ".leafdock-0123456789abcdef0.tmp", false},
             Case{document, ".leafdock-0123456789abcdef.tmp~", false},
             Case{document, ".leafdock-0123456789abcdef.TMP", false},
             Case{document, "leafdock-0123456789abcdef.tmp", false},
             Case{document, ".leafdock-3735928559.tmp", false},
             Case{document, ".leafdock-0123456789ab/def.tmp", false},
             Case{document, ".leafdock-0123456789abc def.tmp", false},
             Case{document, ".leafdock-.tmp", false},
             Case{document, "", false},
             Case{document, "report.pdf", false},
             Case{update, ".leafdock.update-0123456789abcdef", true},
             Case{update, ".leafdock.update-backup", false},
             Case{update, ".leafdock.update-a1B2c3", false},
             Case{update, ".leafdock.update-0123456789abcdef.tmp", false},
             Case{update, ".other.update-0123456789abcdef", false},
             Case{update, "leafdock", false},
             Case{update_temporaries("my app"), ".my app.update-0123456789abcdef", true},
         }) {
        EXPECT_EQ(c.pattern.matches(c.name), c.matches) << c.name;
    }
}

}  // namespace
}  // namespace leafdock::shell
