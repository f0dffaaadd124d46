/*
 * Checks that arguments are quoted and joined into one Windows command line which the started
 * program splits back into the same arguments.
 */
#include "shell/command_line.hpp"

#include <gtest/gtest.h>

namespace leafdock::shell {
namespace {

TEST(WindowsCommandLine, QuotesWhatTheReaderWouldSplitOrUnescape) {
    // Backslashes double only before a quote: two and a quote become five and a quote, and one
    // before the closing quote becomes two.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b.pdf", "\"a b.pdf\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"C:\\no\\space", "C:\\no\\space"},
        {"back\\\\\"quote", "\"back\\\\\\\\\\\"quote\""},
        {"\\\\server\\share folder", "\"\\\\server\\share folder\""},
        {"ü ñ", "\"ü ñ\""},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
    }
    EXPECT_EQ(windows_command_line({"C:\\Leafdock\\leafdock.exe", "a b.pdf", ""}),
              "C:\\Leafdock\\leafdock.exe \"a b.pdf\" \"\"");
}

}  // namespace
}  // namespace leafdock::shell
