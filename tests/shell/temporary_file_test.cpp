#include "shell/posix/temporary_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/stale_temporaries.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::shell {
namespace {

using testing::entries_of;
using testing::make_old;
using testing::TempFolder;
using testing::write_text;

const TemporaryPattern kPattern = document_temporaries();

std::string temporary_name(std::uint64_t random) { return kPattern.name_for(random); }

// Another process that has a file open for reading, without a lock, until this is destroyed.
class HeldOpen {
public:
    explicit HeldOpen(const std::string& path) {
        int opened[2];
        int release[2];
        if (pipe(opened) != 0 || pipe(release) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(release[1]);
            const int fd = open(path.c_str(), O_RDONLY);
            const char done = fd >= 0 ? 1 : 0;
            static_cast<void>(write(opened[1], &done, 1));
            char ignored = 0;
            static_cast<void>(read(release[0], &ignored, 1));
            _exit(0);
        }
        close(opened[1]);
        close(release[0]);
        char done = 0;
        holds_ = read(opened[0], &done, 1) == 1 && done == 1;
        close(opened[0]);
        release_ = release[1];
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    HeldOpen(HeldOpen&&) = delete;
    HeldOpen& operator=(HeldOpen&&) = delete;
    ~HeldOpen() {
        close(release_);
        if (child_ > 0) {
            waitpid(child_, nullptr, 0);
        }
    }

    [[nodiscard]] bool holds() const { return holds_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool holds_ = false;
};

// Only what a killed writer left goes: a file of this user's, of our own name, that no process holds and nobody has
// written for a while. Everything else under such a name, or under another, stays.
TEST(StaleTemporaries, RemovesOnlyOldUnlockedRegularFilesOfItsOwnName) {
    TempFolder folder;
    const std::string stale = temporary_name(1);
    const std::string also_stale = temporary_name(2);
    const std::string locked = temporary_name(3);
    const std::string fresh = temporary_name(4);
    const std::string link = temporary_name(5);
    const std::string fifo = temporary_name(6);
    const std::string directory = temporary_name(7);
    const std::string linked_twice = temporary_name(8);
    const std::string others = temporary_name(9);
    const std::string held_open = temporary_name(10);
    const std::string not_ours = ".leafdock-3735928559.tmp";
    const std::string user_file = "report.pdf";
    for (const std::string& name : {stale, also_stale, locked, fresh, others, held_open, not_ours, user_file}) {
        write_text(folder / name, "bytes");
    }
    ASSERT_EQ(chown((folder / others).c_str(), 1234, 1234), 0);
    ASSERT_EQ(symlink(user_file.c_str(), (folder / link).c_str()), 0);
    ASSERT_EQ(mkfifo((folder / fifo).c_str(), 0600), 0);
    ASSERT_EQ(mkdir((folder / directory).c_str(), 0700), 0);
    ASSERT_EQ(::link((folder / user_file).c_str(), (folder / linked_twice).c_str()), 0);
    for (const std::string& name :
         {stale, also_stale, locked, link, fifo, directory, linked_twice, others, held_open, not_ours, user_file}) {
        ASSERT_TRUE(make_old(folder / name)) << name;
    }
    // flock conflicts between open files, so another open file of this process stands for another writer.
    UniqueFd holder(open((folder / locked).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    // A program that reads the file, without a lock, in a process of its own.
    const HeldOpen reader(folder / held_open);
    ASSERT_TRUE(reader.holds());

    auto removed = remove_stale_temporaries(folder.path(), kPattern);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, 2U);
    std::vector<std::string> kept = {locked,       fresh,  link,      fifo,     directory,
                                     linked_twice, others, held_open, not_ours, user_file};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries_of(folder.path()), kept);
    EXPECT_EQ(testing::read_text(folder / user_file), "bytes");
}

TEST(StaleTemporaries, AMissingFolderIsTheSystemsError) {
    auto removed = remove_stale_temporaries("/nonexistent/folder", kPattern);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message, "No such file or directory (os error 2)");
}

// Closing the written descriptor must not free the file for a sweep: the rename comes after it.
TEST(StaleTemporaries, AWriterHoldsItsFileFromCreationUntilItIsRenamedOrRemoved) {
    TempFolder folder;
    {
        TemporaryFile temporary;
        ASSERT_EQ(temporary.create_in(folder.path(), kPattern, 0600), 0);
        EXPECT_TRUE(kPattern.matches(std::filesystem::path(temporary.path()).filename().string()));
        ASSERT_EQ(temporary.close(), 0);
        ASSERT_TRUE(make_old(temporary.path()));
        EXPECT_EQ(remove_stale_temporaries(folder.path(), kPattern).value(), 0U);
        ASSERT_EQ(rename(temporary.path().c_str(), (folder / "a.pdf").c_str()), 0);
        temporary.keep();
    }
    {
        TemporaryFile discarded;
        ASSERT_EQ(discarded.create_in(folder.path(), kPattern, 0600), 0);
    }
    EXPECT_EQ(entries_of(folder.path()), std::vector<std::string>{"a.pdf"});
}

}  // namespace
}  // namespace leafdock::shell
