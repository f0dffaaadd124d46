/*
 * Checks that the TRY macros unwrap a success and return a failure from the enclosing function,
 * using small functions that can fail.
 */
#include "common/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace leafdock {
namespace {

Result<int> halve(int number) {
    // Comparing with 0 also catches negative odd numbers, whose remainder is -1.
    if (number % 2 != 0) {
        return make_error(std::to_string(number) + " is odd", ErrorKind::invalid_input);
    }
    return number / 2;
}

Result<void> must_be_small(int number) {
    if (number > 10) {
        return make_error("too large");
    }
    return {};
}

// Halves twice, then checks the size: each failure goes up unchanged, the rest is not run.
Result<int> quarter_if_small(int number) {
    LEAFDOCK_TRY(const int half, halve(number));
    LEAFDOCK_TRY(const int quarter, halve(half));
    LEAFDOCK_TRY_VOID(must_be_small(quarter));
    return quarter;
}

TEST(Result, TryPassesTheFirstFailureUp) {
    // 8 becomes 4, then 2. 6 fails at the second step, as 3 is odd, and 7 at the first. 48 becomes
    // 12, which is above 10, so the step without a value fails.
    EXPECT_EQ(*quarter_if_small(8), 2);
    EXPECT_EQ(quarter_if_small(6).error().message, "3 is odd");
    EXPECT_EQ(quarter_if_small(6).error().kind, ErrorKind::invalid_input);
    EXPECT_EQ(quarter_if_small(7).error().message, "7 is odd");
    EXPECT_EQ(quarter_if_small(48).error().message, "too large");
}

}  // namespace
}  // namespace leafdock
