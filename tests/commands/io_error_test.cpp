/*
 * Covers the text made from a system error code and the loop that writes a buffer through a
 * callback which may take only part of it. The write cases script the callback's answers in a
 * queue, so partial, interrupted and failing writes come in a fixed order without a real file.
 */
#include "commands/io_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

namespace leafdock::commands {
namespace {

TEST(IoError, JoinsTheSystemMessageAndTheCode) {
    EXPECT_EQ(format_os_error("No such file or directory", 2), "No such file or directory (os error 2)");
    // Trailing line breaks and spaces are cut before the code is appended, so a message of nothing
    // but white space leaves only the space before the bracket.
    EXPECT_EQ(format_os_error("Access is denied.\r\n", 5), "Access is denied. (os error 5)");
    EXPECT_EQ(format_os_error(" \n", 1), " (os error 1)");
    EXPECT_EQ(os_error(ENOENT).message, "No such file or directory (os error 2)");
}

TEST(IoError, WritesEverythingThroughPartialAndInterruptedWrites) {
    constexpr int kInterrupted = 4;
    struct Case {
        const char* name;
        std::deque<std::int64_t> answers;  // what each attempt takes, or a negative error code
        const char* failure;               // nullptr when every byte is written
        std::size_t written;
    };
    // The answers -4, 6, -4, 4 still write all ten bytes, because -4 matches kInterrupted and
    // merely repeats the attempt. An answer of 0 is an error, since repeating it might never end.
    const std::vector<Case> cases = {
        {"all at once", {10}, nullptr, 10},
        {"in pieces", {3, 3, 4}, nullptr, 10},
        {"interrupted", {-kInterrupted, 6, -kInterrupted, 4}, nullptr, 10},
        {"takes nothing", {4, 0}, "failed to write whole buffer", 4},
        {"system error", {2, -28}, "No space left on device (os error 28)", 2},
    };
    const std::vector<std::uint8_t> bytes(10, 7);
    // Copied on purpose: the callback pops answers off the queue, and cases is const.
    for (Case c : cases) {
        std::size_t written = 0;
        auto done = write_fully(bytes, kInterrupted, [&](std::span<const std::uint8_t> rest) {
            EXPECT_EQ(rest.size(), bytes.size() - written) << c.name;
            std::int64_t answer = c.answers.front();
            c.answers.pop_front();
            written += answer > 0 ? static_cast<std::size_t>(answer) : 0;
            return answer;
        });
        EXPECT_EQ(done.ok(), c.failure == nullptr) << c.name;
        if (c.failure != nullptr && !done) {
            EXPECT_EQ(done.error().message, c.failure) << c.name;
        }
        EXPECT_EQ(written, c.written) << c.name;
        EXPECT_TRUE(c.answers.empty()) << c.name;
    }
    // An answer of 0 counts as a failure, so success here shows that an empty buffer needs no
    // attempt.
    EXPECT_TRUE(write_fully({}, kInterrupted, [](auto) -> std::int64_t { return 0; }).ok());
}

}  // namespace
}  // namespace leafdock::commands
