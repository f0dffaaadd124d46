/*
 * Checks that a status code becomes its number and phrase, with a fixed placeholder where no
 * phrase is known.
 */
#include "update/http_status.hpp"

#include <gtest/gtest.h>

namespace leafdock::update {
namespace {

TEST(StatusText, NamesTheCodeWithItsRegisteredPhrase) {
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(200), "200 OK");
    EXPECT_EQ(status_text(203), "203 Non-Authoritative Information");
    EXPECT_EQ(status_text(511), "511 Network Authentication Required");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    // A gap between known codes gets the placeholder too.
    EXPECT_EQ(status_text(306), "306 <unknown status code>");
}

}  // namespace
}  // namespace leafdock::update
