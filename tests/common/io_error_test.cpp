/*
 * Checks how system error codes become messages and kinds, and how write_fully and read_fully
 * finish a transfer that the system does in parts. Both loops take one attempt as a callback, so
 * the tests replace the system with a scripted list of answers: a positive count, 0, or a negated
 * error code. The interrupted code is passed in as well, and an attempt that gives it has to be
 * repeated.
 */
#include "common/io_error.hpp"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include <cerrno>
#include <deque>

namespace leafdock {
namespace {

TEST(IoError, JoinsTheSystemMessageAndTheCode) {
    EXPECT_EQ(format_os_error("No such file or directory", 2), "No such file or directory (os error 2)");
    // White space at the end of the system's text goes before the code is added. A text of nothing
    // but white space leaves the code alone behind one blank.
    EXPECT_EQ(format_os_error("Access is denied.\r\n", 5), "Access is denied. (os error 5)");
    EXPECT_EQ(format_os_error(" \n", 1), " (os error 1)");
    EXPECT_EQ(os_error(ENOENT).message, "No such file or directory (os error 2)");
}

TEST(IoError, CarriesTheCodeAndItsKind) {
    const std::vector<std::pair<int, ErrorKind>> cases = {
        {ENOENT, ErrorKind::not_found},    {EACCES, ErrorKind::access_denied}, {EPERM, ErrorKind::access_denied},
        {EROFS, ErrorKind::access_denied}, {ENOSPC, ErrorKind::failed},        {EISDIR, ErrorKind::failed},
    };
    for (auto [code, kind] : cases) {
        const Error error = os_error(code);
        EXPECT_EQ(error.system_code, code);
        EXPECT_EQ(error.kind, kind) << code;
    }
    // An error that no system call caused has code 0 and, unless told otherwise, the general kind.
    EXPECT_EQ(make_error("plain").system_code, 0);
    EXPECT_EQ(make_error("plain").kind, ErrorKind::failed);
}

TEST(IoError, WritesEverythingThroughPartialAndInterruptedWrites) {
    constexpr int kInterrupted = 4;
    struct Case {
        const char* name;
        std::deque<std::int64_t> answers;  // what each attempt takes, or a negative error code
        const char* failure;               // nullptr when every byte is written
        std::size_t written;
    };
    // The script {-4, 6, -4, 4} takes four attempts to write 10 bytes. An answer of 0 while bytes
    // remain has to be a failure, since repeating it might never end. The bytes taken before a
    // failure still count as written: 4 and 2 in the last two cases.
    const std::vector<Case> cases = {
        {"all at once", {10}, nullptr, 10},
        {"in pieces", {3, 3, 4}, nullptr, 10},
        {"interrupted", {-kInterrupted, 6, -kInterrupted, 4}, nullptr, 10},
        {"takes nothing", {4, 0}, "failed to write whole buffer", 4},
        {"system error", {2, -28}, "No space left on device (os error 28)", 2},
    };
    const std::vector<std::uint8_t> bytes(10, 7);
    // Each case is copied because the callback removes the answers it has used.
    for (Case c : cases) {
        std::size_t written = 0;
        auto done = write_fully(bytes, kInterrupted, [&](std::span<const std::uint8_t> rest) {
            // Each attempt must get exactly the bytes not taken yet: after 3 of 10 it is offered
            // 7, and after an interruption the same ones again.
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
        // No answer may be left over, which shows that the loop did not stop early.
        EXPECT_TRUE(c.answers.empty()) << c.name;
    }
    // With nothing to write the result is a success, although this callback's 0 would count as a
    // failure if bytes remained.
    EXPECT_TRUE(write_fully({}, kInterrupted, [](auto) -> std::int64_t { return 0; }).ok());
}

TEST(IoError, ReadFullyFillsWhatTheSourceGivesAndStopsAtItsEnd) {
    constexpr int kInterrupted = 4;
    struct Case {
        std::vector<std::int64_t> attempts;  // what each read gives: a count, 0 for the end, or -code
        std::size_t room;
        std::variant<std::size_t, std::string> outcome;
    };
    // A source that ends early is no error: {2, 0} with room for 5 gives 2. A failure after some
    // bytes gives only the error, without the count.
    for (const Case& c : {
             Case{{3, 2}, 5, std::size_t{5}},
             Case{{2, -kInterrupted, 3}, 5, std::size_t{5}},
             Case{{2, 0}, 5, std::size_t{2}},
             Case{{}, 0, std::size_t{0}},
             Case{{1, -5}, 5, std::string("Input/output error (os error 5)")},
         }) {
        std::vector<std::uint8_t> buffer(c.room);
        std::size_t next = 0;
        auto filled = read_fully(buffer, kInterrupted, [&](std::span<std::uint8_t> into) -> std::int64_t {
            // Once the script is used up the source reports its end. A negative answer fills
            // nothing, as the loop below then makes no pass.
            const std::int64_t given = next < c.attempts.size() ? c.attempts[next++] : 0;
            for (std::int64_t i = 0; i < given; ++i) {
                into[static_cast<std::size_t>(i)] = 7;
            }
            return given;
        });
        if (const auto* count = std::get_if<std::size_t>(&c.outcome)) {
            ASSERT_TRUE(filled.ok());
            EXPECT_EQ(*filled, *count);
        } else {
            ASSERT_FALSE(filled.ok());
            EXPECT_EQ(filled.error().message, std::get<std::string>(c.outcome));
        }
    }
}

}  // namespace
}  // namespace leafdock
