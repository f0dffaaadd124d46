/*
 * Checks which addresses may be navigated to: the host's own origin, blobs made under it and
 * about:blank, but no other origin or scheme in the table.
 */
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace leafdock::shell {
namespace {

TEST(Navigation, StaysOnTheHostsOwnOrigin) {
    constexpr std::string_view origin = "leafdock://localhost";
    // localhost.evil and localhost:8080 begin with the origin's text, so comparing the beginning
    // alone would let them pass.
    const std::pair<const char*, bool> cases[] = {
        {"leafdock://localhost/index.html", true},
        {"leafdock://localhost", true},
        {"leafdock://localhost?x", true},
        {"blob:leafdock://localhost/6a1f", true},
        {"about:blank", true},
        {"leafdock://localhost.evil/index.html", false},
        {"leafdock://localhost:8080/", false},
        {"leafdock://other/index.html", false},
        {"https://example.com/", false},
        {"file:///home/user/a.pdf", false},
        {"data:text/html,hi", false},
        {"blob:https://example.com/1", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& [uri, allowed] : cases) {
        EXPECT_EQ(navigation_allowed(uri, origin), allowed) << uri;
    }
    // Navigation to these two is allowed, yet neither counts as the same origin.
    EXPECT_FALSE(is_same_origin("about:blank", origin));
    EXPECT_FALSE(is_same_origin("blob:leafdock://localhost/6a1f", origin));
}

}  // namespace
}  // namespace leafdock::shell
