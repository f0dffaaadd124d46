/*
 * Checks the parser of content lengths against a table that pairs a text with its number, or with
 * nullopt where the text must be refused.
 */
#include "update/http_client.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace leafdock::update {
namespace {

TEST(ContentLength, ReadsDecimalNumbersOfAtMost64Bits) {
    // 18446744073709551615 is 2^64 - 1 and still fits; one more must give no value rather than
    // wrap to 0.
    const std::vector<std::pair<std::string_view, std::optional<std::uint64_t>>> cases = {
        {"4000", 4000},
        {"+4000", 4000},
        {"0", 0},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"12 apples", std::nullopt},
        {"0x10", std::nullopt},
        {"1,000", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(parse_content_length(value), expected) << value;
    }
}

}  // namespace
}  // namespace leafdock::update
