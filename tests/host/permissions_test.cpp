/*
 * Pins down which operations the host grants, to which window and to which kind of page, and how
 * window patterns match labels. The first test reads the grant list and then questions allows; the
 * second tries label_matches alone.
 */
#include "host/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace leafdock::permissions {
namespace {

// The names go into a set, so a duplicate entry would lower the count. A change to the grants has
// to change this number too.
TEST(Permissions, HoldNinetyEightDistinctOperationsForTheMainWindow) {
    std::set<std::string_view> names;
    for (const Grant& grant : granted_operations()) {
        names.insert(grant.operation);
        EXPECT_EQ(grant.window_pattern, "main");
        EXPECT_TRUE(grant.operation.starts_with("plugin:")) << grant.operation;
    }
    EXPECT_EQ(names.size(), 98U);
    for (const char* used : {"plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart",
                             "plugin:resources|close", "plugin:process|exit", "plugin:app|version"}) {
        EXPECT_TRUE(allows(used, "main", PageKind::local)) << used;
        EXPECT_FALSE(allows(used, "main", PageKind::remote)) << used;
        EXPECT_FALSE(allows(used, "mainx", PageKind::local)) << used;
    }
    // None of these may be granted even to the local main window; the last differs from a granted
    // name only in one capital letter.
    for (const char* refused : {"plugin:window|close", "plugin:window|set_size", "plugin:webview|navigate",
                                "plugin:window|hide", "plugin:fs|read", "read_pdf_file", "plugin:updater|Check"}) {
        EXPECT_FALSE(allows(refused, "main", PageKind::local)) << refused;
    }
}

// A star matches any run, even an empty one, and a question mark exactly one character. In "*a*b"
// against "xaab" the second star takes up the extra a.
TEST(Permissions, LabelGlob) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"main", "main", true}, {"main", "Main", false}, {"main", "main2", false}, {"main", "", false},
        {"*", "", true},        {"*", "anything", true}, {"ma?n", "main", true},   {"m*n", "mn", true},
        {"m*n", "mxxn", true},  {"m*n", "mxx", false},   {"*a*b", "xaab", true},   {"a**", "a", true},
        {"?", "", false},
    };
    for (const auto& [pattern, label, expected] : cases) {
        EXPECT_EQ(label_matches(pattern, label), expected) << pattern << " ~ " << label;
    }
}

}  // namespace
}  // namespace leafdock::permissions
