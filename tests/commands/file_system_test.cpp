/*
 * Exercises reading, identifying, replacing, deleting and listing files on real entries in a
 * temporary folder, so the expected error texts are the ones the running system gives. The tests
 * build their files, call the functions and compare the result or message, and those about
 * refusals and deletion also look at what is left in the folder. Two checks depend on the
 * privileges of the run: the permission test skips itself when as_nobody gives no answer, and the
 * immutable file becomes a case only when its flag could be set.
 */
#include "commands/file_system.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "shell/posix/extended_attributes.hpp"
#include "support/as_nobody.hpp"
#include "support/immutable.hpp"
#include "support/stale_temporaries.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::commands::fs {
namespace {

using testing::bytes_of;
using testing::entries_of;
using testing::Immutable;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// With the largest 64-bit value as the limit, no file is too large, which keeps the size check out
// of tests about something else.
constexpr std::uint64_t kNoLimit = UINT64_MAX;

TEST(ReadFile, ReadsEveryByteAndNamesWhatItRead) {
    TempFolder folder;
    // The explicit length of 6 keeps the zero byte and what follows it; without it the string
    // would end at the NUL and only the four bytes of "%PDF" would be written.
    write_text(folder / "a.pdf", std::string("%PDF\0\xFF", 6));
    write_text(folder / "empty.pdf", "");
    auto read = read_file(folder / "a.pdf", kNoLimit);
    EXPECT_EQ(read.value().bytes, bytes_of(std::string("%PDF\0\xFF", 6)));
    EXPECT_EQ(read->identity, identify(folder / "a.pdf").value());
    EXPECT_EQ(read->identity.size, 6U);
    EXPECT_TRUE(read_file(folder / "empty.pdf", kNoLimit).value().bytes.empty());
    // The limit is inclusive: six bytes pass under a limit of 6, while the seven bytes of
    // seven.pdf in the next test do not.
    EXPECT_EQ(read_file(folder / "a.pdf", 6).value().bytes.size(), 6U);
}

TEST(ReadFile, RefusesWhatIsNotARegularFileAndWhatIsTooLargeWithoutBlocking) {
    TempFolder folder;
    // Nothing opens this pipe for writing, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, so the refusal has to come from the type of the
    // link's target and not from reading it through.
    std::filesystem::create_symlink("/dev/zero", folder / "zero.pdf");
    std::filesystem::create_symlink(folder / "pipe.pdf", folder / "link-to-pipe.pdf");
    write_text(folder / "seven.pdf", "1234567");
    struct Case {
        std::string path;
        std::string text;
    };
    for (const Case& c : {
             Case{folder / "pipe.pdf", (folder / "pipe.pdf") + " is not a regular file"},
             Case{folder / "link-to-pipe.pdf", (folder / "link-to-pipe.pdf") + " is not a regular file"},
             Case{folder / "zero.pdf", (folder / "zero.pdf") + " is not a regular file"},
             Case{folder / "seven.pdf", (folder / "seven.pdf") + " is too large to open: 7 bytes, at most 6"},
         }) {
        auto read = read_file(c.path, 6);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().message, c.text);
    }
    // A file whose size is not known in advance is read to the size it reports, and no further.
    EXPECT_TRUE(read_file("/proc/self/status", kNoLimit).value().bytes.empty());
}

TEST(FileIdentity, ChangesWhenTheFileIsRewrittenOrSwapped) {
    TempFolder folder;
    write_text(folder / "a.pdf", "first");
    write_text(folder / "other.pdf", "first");
    const FileIdentity before = identify(folder / "a.pdf").value();
    EXPECT_EQ(identify(folder / "a.pdf").value(), before);
    ASSERT_TRUE(replace_file(folder / "a.pdf", bytes_of("second")));
    const FileIdentity rewritten = identify(folder / "a.pdf").value();
    EXPECT_NE(rewritten, before);
    std::filesystem::remove(folder / "a.pdf");
    std::filesystem::create_symlink(folder / "other.pdf", folder / "a.pdf");
    EXPECT_NE(identify(folder / "a.pdf").value(), rewritten);
    // Both names now lead to one file, so identify has to follow the link; describing the link
    // itself would give two different identities.
    EXPECT_EQ(identify(folder / "a.pdf").value(), identify(folder / "other.pdf").value());
}

TEST(ReadFile, FailsWithTheSystemsText) {
    TempFolder folder;
    write_text(folder / "a.pdf", "x");
    struct Case {
        std::string path;
        const char* text;
    };
    // In the last case a.pdf is a regular file used as a folder, which the system reports as error
    // 20 and not as a missing file, error 2.
    for (const Case& c : {Case{folder / "missing.pdf", "No such file or directory (os error 2)"},
                          Case{folder.path(), "Is a directory (os error 21)"},
                          Case{folder / "a.pdf/b.pdf", "Not a directory (os error 20)"}}) {
        auto read = read_file(c.path, kNoLimit);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().message, c.text);
    }
}

// Root passes every permission check, so the refusals are asked for by an unprivileged process.
TEST(FileSystem, RefusesWhatPermissionsForbidAndChangesNothing) {
    TempFolder folder;
    // Mode 0755 lets another user enter the folder but not add or remove entries. Reading
    // therefore gets as far as the file's own mode, while deleting writable.pdf is refused
    // although that file is 0666.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    write_text(folder / "unreadable.pdf", "old");
    write_text(folder / "read-only.pdf", "old");
    write_text(folder / "writable.pdf", "old");
    std::filesystem::create_directory(folder / "closed");
    ASSERT_EQ(chmod((folder / "unreadable.pdf").c_str(), 0000), 0);
    ASSERT_EQ(chmod((folder / "read-only.pdf").c_str(), 0444), 0);
    ASSERT_EQ(chmod((folder / "writable.pdf").c_str(), 0666), 0);
    ASSERT_EQ(chmod((folder / "closed").c_str(), 0000), 0);
    // Success becomes the word "done", so an operation that wrongly goes through shows up as a
    // mismatch in the joined text.
    auto text_of = [](const Result<void>& done) { return done ? std::string("done") : done.error().message; };
    // The lambda gathers text and asserts nothing, because a failure recorded in another process
    // would not reach this one. The four outcomes are joined by line breaks and compared together
    // below.
    auto answers = testing::as_nobody([&] {
        std::string text;
        auto read = read_file(folder / "unreadable.pdf", kNoLimit);
        text += (read ? std::string("done") : read.error().message) + "\n";
        text += text_of(replace_file(folder / "read-only.pdf", bytes_of("new"))) + "\n";
        text += text_of(delete_file(folder / "writable.pdf")) + "\n";
        auto listed = list_regular_files(folder / "closed", [](std::string_view) { return true; });
        text += listed ? std::string("done") : listed.error().message;
        return text;
    });
    if (!answers) {
        GTEST_SKIP() << "cannot give up root here";
    }
    const std::string denied = "Permission denied (os error 13)";
    EXPECT_EQ(*answers, denied + "\n" + denied + "\n" + denied + "\n" + denied);
    EXPECT_EQ(read_text(folder / "read-only.pdf"), "old");
    EXPECT_EQ(read_text(folder / "writable.pdf"), "old");
    // The complete list also shows that the refused replace left no extra file behind.
    EXPECT_EQ(entries_of(folder.path()),
              (std::vector<std::string>{"closed", "read-only.pdf", "unreadable.pdf", "writable.pdf"}));
}

TEST(DeleteFile, RemovesAFileEvenWhenItIsReadOnly) {
    TempFolder folder;
    write_text(folder / "a.pdf", "x");
    // On POSIX, unlinking a file needs write permission on its folder and not on the file, so mode
    // 0444 does not stand in the way.
    ASSERT_EQ(chmod((folder / "a.pdf").c_str(), 0444), 0);
    ASSERT_TRUE(delete_file(folder / "a.pdf"));
    EXPECT_TRUE(entries_of(folder.path()).empty());
}

TEST(DeleteFile, FailsWithTheSystemsTextAndNeverRemovesAFolder) {
    TempFolder folder;
    write_text(folder / "locked.pdf", "x");
    std::filesystem::create_directory(folder / "folder.pdf");
    // Declared after the folder and so destroyed before it, which matters because a file that is
    // still immutable cannot be unlinked.
    Immutable locked(folder / "locked.pdf");
    struct Case {
        std::string path;
        const char* text;
    };
    ASSERT_EQ(mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
    std::vector<Case> cases = {
        {folder / "missing.pdf", "No such file or directory (os error 2)"},
        {folder / "folder.pdf", "Is a directory (os error 21)"},
    };
    // The cases hold bare pointers, so this text needs a named variable that outlives the loop;
    // c_str() of a temporary would dangle.
    const std::string pipe_text = (folder / "pipe.pdf") + " is not a regular file";
    cases.push_back({folder / "pipe.pdf", pipe_text.c_str()});
    // Where the flag could not be set, locked.pdf is an ordinary file that delete_file would
    // remove, so the case is left out and the file stays for the final list.
    if (locked.set()) {
        cases.push_back({folder / "locked.pdf", "Operation not permitted (os error 1)"});
    }
    for (const Case& c : cases) {
        auto deleted = delete_file(c.path);
        ASSERT_FALSE(deleted) << c.path;
        EXPECT_EQ(deleted.error().message, c.text);
    }
    EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"folder.pdf", "locked.pdf", "pipe.pdf"}));
}

}  // namespace
}  // namespace leafdock::commands::fs
