/*
 * Checks parse_rfc3339 and format_rfc3339 together by parsing a text and writing it back in its
 * normal form, then checks separately that malformed or impossible dates are refused and that a
 * year of five digits cannot be written.
 */
#include "update/rfc3339.hpp"

#include <gtest/gtest.h>

namespace leafdock::update {
namespace {

// Rewriting turns lower-case t and z into capitals and +00:00 into Z. Fractions lose trailing
// zeros, .120 becoming .12 and .000 vanishing, and digits after the ninth are cut off. A leap
// second is stored as the last nanosecond before it, 23:59:59.999999999.
TEST(Rfc3339, AcceptsAndRewrites) {
    struct Case {
        const char* text;
        const char* written;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"2020-06-22T19:25:57Z", "2020-06-22T19:25:57Z"},
             {"2020-06-22t19:25:57z", "2020-06-22T19:25:57Z"},
             {"2020-06-22T19:25:57+02:00", "2020-06-22T19:25:57+02:00"},
             {"2020-06-22T19:25:57-05:30", "2020-06-22T19:25:57-05:30"},
             {"2020-06-22T19:25:57+00:00", "2020-06-22T19:25:57Z"},
             {"2020-06-22T19:25:57.5Z", "2020-06-22T19:25:57.5Z"},
             {"2020-06-22T19:25:57.120Z", "2020-06-22T19:25:57.12Z"},
             {"2020-06-22T19:25:57.123456789Z", "2020-06-22T19:25:57.123456789Z"},
             {"2020-06-22T19:25:57.1234567891Z", "2020-06-22T19:25:57.123456789Z"},
             {"2020-06-22T19:25:57.000Z", "2020-06-22T19:25:57Z"},
             {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
             {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
             {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.999999999Z"},
             {"2017-01-01T00:59:60+01:00", "2017-01-01T00:59:59.999999999+01:00"},
             {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
             {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
         }) {
        auto moment = parse_rfc3339(c.text);
        // Ends the test before the result is dereferenced below. The streamed error() is evaluated
        // only when the assertion fails, that is, when there is an error to read.
        ASSERT_TRUE(moment) << c.text << ": " << moment.error().message;
        auto written = format_rfc3339(*moment);
        ASSERT_TRUE(written) << c.text;
        EXPECT_EQ(*written, c.written) << c.text;
    }
}

// Second 60 depends on the moment in UTC. 2016-12-31T23:59:60+01:00 is 22:59:60 UTC and fails,
// while 2017-01-01T00:59:60+01:00 in the table above is 23:59:60 UTC on 31 December and passes.
// February 29 fails in 1900 but passes in 2000, which is divisible by 400.
TEST(Rfc3339, Rejects) {
    for (const char* text : {
             "yesterday",
             "",
             "2020-06-22",
             "2020-06-22T19:25:57",
             "2020-06-22 19:25:57Z",
             "2020-13-01T00:00:00Z",
             "2020-00-01T00:00:00Z",
             "2020-06-31T00:00:00Z",
             "2020-06-00T00:00:00Z",
             "2023-02-29T00:00:00Z",
             "1900-02-29T00:00:00Z",
             "2020-06-22T24:00:00Z",
             "2020-06-22T19:60:00Z",
             "2020-06-22T19:25:61Z",
             "2020-06-22T19:25:60Z",
             "2016-12-31T23:59:60+01:00",
             "2016-12-30T23:59:60Z",
             "2020-06-22T19:25:57.Z",
             "2020-06-22T19:25:57+24:00",
             "2020-06-22T19:25:57+02:60",
             "2020-06-22T19:25:57+0200",
             "2020-06-22T19:25:57Zjunk",
             "20-06-22T19:25:57Z",
             "2020-6-22T19:25:57Z",
         }) {
        EXPECT_FALSE(parse_rfc3339(text)) << text;
    }
}

TEST(Rfc3339, FormattingFailsOutsideFourDigitYears) {
    // The fields are set directly, so the year reaches the formatter without passing through the
    // parser. 9999 is still written in the table above, which puts the limit between the two.
    DateTime moment{.year = 10000, .month = 1, .day = 1};
    auto written = format_rfc3339(moment);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Failed to format date");
}

}  // namespace
}  // namespace leafdock::update
