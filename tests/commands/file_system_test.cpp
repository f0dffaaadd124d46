#include "commands/file_system.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/as_nobody.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::commands::fs {
namespace {

using testing::bytes_of;
using testing::Immutable;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr std::uint64_t kNoLimit = UINT64_MAX;

TEST(ReadFile, ReadsEveryByteAndNamesWhatItRead) {
    TempFolder folder;
    write_text(folder / "a.pdf", std::string("%PDF\0\xFF", 6));
    write_text(folder / "empty.pdf", "");
    auto read = read_file(folder / "a.pdf", kNoLimit);
    EXPECT_EQ(read.value().bytes, bytes_of(std::string("%PDF\0\xFF", 6)));
    EXPECT_EQ(read->identity, identify(folder / "a.pdf").value());
    EXPECT_EQ(read->identity.size, 6U);
    EXPECT_TRUE(read_file(folder / "empty.pdf", kNoLimit).value().bytes.empty());
    EXPECT_EQ(read_file(folder / "a.pdf", 6).value().bytes.size(), 6U);
}

TEST(ReadFile, RefusesWhatIsNotARegularFileAndWhatIsTooLargeWithoutBlocking) {
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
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
    EXPECT_EQ(identify(folder / "a.pdf").value(), identify(folder / "other.pdf").value());
}

TEST(ReadFile, FailsWithTheSystemsText) {
    TempFolder folder;
    write_text(folder / "a.pdf", "x");
    struct Case {
        std::string path;
        const char* text;
    };
    for (const Case& c : {Case{folder / "missing.pdf", "No such file or directory (os error 2)"},
                          Case{folder.path(), "Is a directory (os error 21)"},
                          Case{folder / "a.pdf/b.pdf", "Not a directory (os error 20)"}}) {
        auto read = read_file(c.path, kNoLimit);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().message, c.text);
    }
}

TEST(ReplaceFile, CreatesAMissingFileAndReplacesAnExistingOneWhole) {
    TempFolder folder;
    ASSERT_TRUE(replace_file(folder / "new.pdf", bytes_of("fresh")));
    EXPECT_EQ(read_text(folder / "new.pdf"), "fresh");

    write_text(folder / "old.pdf", "a much longer old content");
    ASSERT_TRUE(replace_file(folder / "old.pdf", bytes_of("short")));
    EXPECT_EQ(read_text(folder / "old.pdf"), "short");
    ASSERT_TRUE(replace_file(folder / "old.pdf", {}));
    EXPECT_EQ(read_text(folder / "old.pdf"), "");
    EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"new.pdf", "old.pdf"}));
}

TEST(ReplaceFile, KeepsTheOldFilesPermissionsAndOwner) {
    TempFolder folder;
    const std::string path = folder / "kept.pdf";
    write_text(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    ASSERT_TRUE(replace_file(path, bytes_of("new")));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    EXPECT_EQ(info.st_uid, 1234U);
    EXPECT_EQ(info.st_gid, 5678U);
}

TEST(ReplaceFile, WritesThroughSymbolicLinksAndKeepsThem) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    write_text(folder / "real/target.pdf", "old");
    symlink("real/target.pdf", (folder / "link.pdf").c_str());
    symlink("link.pdf", (folder / "link-to-link.pdf").c_str());
    symlink("real/created.pdf", (folder / "dangling.pdf").c_str());

    ASSERT_TRUE(replace_file(folder / "link-to-link.pdf", bytes_of("new")));
    ASSERT_TRUE(replace_file(folder / "dangling.pdf", bytes_of("made")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.pdf"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link-to-link.pdf"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "dangling.pdf"));
    EXPECT_EQ(read_text(folder / "real/target.pdf"), "new");
    EXPECT_EQ(read_text(folder / "real/created.pdf"), "made");
    EXPECT_EQ(entries_of(folder / "real"), (std::vector<std::string>{"created.pdf", "target.pdf"}));
}

// Each refusal leaves the disk as it was: the old content, and no temporary file.
TEST(ReplaceFile, FailsWithTheSystemsTextAndChangesNothing) {
    TempFolder folder;
    write_text(folder / "file.pdf", "old");
    write_text(folder / "locked.pdf", "old");
    std::filesystem::create_directory(folder / "folder.pdf");
    Immutable locked(folder / "locked.pdf");
    struct Case {
        std::string path;
        const char* text;
    };
    std::vector<Case> cases = {
        {folder / "folder.pdf", "Is a directory (os error 21)"},
        {folder / "gone/new.pdf", "No such file or directory (os error 2)"},
        {folder / "file.pdf/new.pdf", "Not a directory (os error 20)"},
    };
    if (locked.set()) {
        cases.push_back({folder / "locked.pdf", "Operation not permitted (os error 1)"});
    }
    for (const Case& c : cases) {
        auto written = replace_file(c.path, bytes_of("new"));
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().message, c.text);
    }
    EXPECT_EQ(read_text(folder / "file.pdf"), "old");
    EXPECT_EQ(read_text(folder / "locked.pdf"), "old");
    EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"file.pdf", "folder.pdf", "locked.pdf"}));
}

TEST(ReplaceFile, AFullDiskKeepsTheOldContentAndLeavesNoTemporaryFile) {
    TempFolder folder;
    if (mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    write_text(folder / "a.pdf", "old");
    auto written = replace_file(folder / "a.pdf", std::vector<std::uint8_t>(std::size_t{256} * 1024, 1));
    const auto left = entries_of(folder.path());
    const std::string content = read_text(folder / "a.pdf");
    umount2(folder.path().c_str(), MNT_DETACH);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "No space left on device (os error 28)");
    EXPECT_EQ(content, "old");
    EXPECT_EQ(left, std::vector<std::string>{"a.pdf"});
}

// Root passes every permission check, so the refusals are asked for by an unprivileged process.
TEST(FileSystem, RefusesWhatPermissionsForbidAndChangesNothing) {
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    write_text(folder / "unreadable.pdf", "old");
    write_text(folder / "read-only.pdf", "old");
    write_text(folder / "writable.pdf", "old");
    std::filesystem::create_directory(folder / "closed");
    ASSERT_EQ(chmod((folder / "unreadable.pdf").c_str(), 0000), 0);
    ASSERT_EQ(chmod((folder / "read-only.pdf").c_str(), 0444), 0);
    ASSERT_EQ(chmod((folder / "writable.pdf").c_str(), 0666), 0);
    ASSERT_EQ(chmod((folder / "closed").c_str(), 0000), 0);
    auto text_of = [](const Result<void>& done) { return done ? std::string("done") : done.error().message; };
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
    EXPECT_EQ(entries_of(folder.path()),
              (std::vector<std::string>{"closed", "read-only.pdf", "unreadable.pdf", "writable.pdf"}));
}

ino_t inode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The immutable attribute refuses even root a new file in the folder, while the files already in it
// stay writable.
TEST(ReplaceFile, WritesInPlaceWhenTheFolderRefusesANewFileButTheFileIsWritable) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "shut");
    write_text(folder / "shut/writable.pdf", "a much longer old content");
    write_text(folder / "shut/locked.pdf", "old");
    const ino_t inode = inode_of(folder / "shut/writable.pdf");
    Immutable locked_file(folder / "shut/locked.pdf");
    Immutable shut(folder / "shut");
    if (!shut.set() || !locked_file.set()) {
        GTEST_SKIP() << "cannot set the immutable attribute here";
    }
    ASSERT_TRUE(replace_file(folder / "shut/writable.pdf", bytes_of("new")));
    auto refused = replace_file(folder / "shut/locked.pdf", bytes_of("new"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Operation not permitted (os error 1)");
    EXPECT_EQ(read_text(folder / "shut/writable.pdf"), "new");
    EXPECT_EQ(inode_of(folder / "shut/writable.pdf"), inode);
    EXPECT_EQ(read_text(folder / "shut/locked.pdf"), "old");
    EXPECT_EQ(entries_of(folder / "shut"), (std::vector<std::string>{"locked.pdf", "writable.pdf"}));
}

// Root passes every permission check, so the folders' refusals are met by an unprivileged process.
TEST(ReplaceFile, WritesInPlaceWhereOnlyTheFolderIsClosedToTheUser) {
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    std::filesystem::create_directory(folder / "read-only");
    std::filesystem::create_directory(folder / "sticky");
    write_text(folder / "read-only/writable.pdf", "a much longer old content");
    write_text(folder / "read-only/read-only.pdf", "old");
    // Everyone may add files to a sticky folder, but only a file's owner may rename over it.
    write_text(folder / "sticky/others.pdf", "old");
    ASSERT_EQ(chmod((folder / "read-only/writable.pdf").c_str(), 0666), 0);
    ASSERT_EQ(chmod((folder / "read-only/read-only.pdf").c_str(), 0444), 0);
    ASSERT_EQ(chmod((folder / "sticky/others.pdf").c_str(), 0666), 0);
    ASSERT_EQ(chmod((folder / "read-only").c_str(), 0555), 0);
    ASSERT_EQ(chmod((folder / "sticky").c_str(), 01777), 0);
    const ino_t writable_inode = inode_of(folder / "read-only/writable.pdf");
    const ino_t others_inode = inode_of(folder / "sticky/others.pdf");
    auto text_of = [](const Result<void>& done) { return done ? std::string("done") : done.error().message; };
    auto answers = testing::as_nobody([&] {
        return text_of(replace_file(folder / "read-only/writable.pdf", bytes_of("new"))) + "\n" +
               text_of(replace_file(folder / "read-only/read-only.pdf", bytes_of("new"))) + "\n" +
               text_of(replace_file(folder / "sticky/others.pdf", bytes_of("new")));
    });
    if (!answers) {
        GTEST_SKIP() << "cannot give up root here";
    }
    EXPECT_EQ(*answers, "done\nPermission denied (os error 13)\ndone");
    EXPECT_EQ(read_text(folder / "read-only/writable.pdf"), "new");
    EXPECT_EQ(inode_of(folder / "read-only/writable.pdf"), writable_inode);
    EXPECT_EQ(read_text(folder / "read-only/read-only.pdf"), "old");
    EXPECT_EQ(read_text(folder / "sticky/others.pdf"), "new");
    EXPECT_EQ(inode_of(folder / "sticky/others.pdf"), others_inode);
    EXPECT_EQ(entries_of(folder / "read-only"), (std::vector<std::string>{"read-only.pdf", "writable.pdf"}));
    EXPECT_EQ(entries_of(folder / "sticky"), std::vector<std::string>{"others.pdf"});
}

TEST(DeleteFile, RemovesAFileEvenWhenItIsReadOnly) {
    TempFolder folder;
    write_text(folder / "a.pdf", "x");
    ASSERT_EQ(chmod((folder / "a.pdf").c_str(), 0444), 0);
    ASSERT_TRUE(delete_file(folder / "a.pdf"));
    EXPECT_TRUE(entries_of(folder.path()).empty());
}

TEST(DeleteFile, FailsWithTheSystemsTextAndNeverRemovesAFolder) {
    TempFolder folder;
    write_text(folder / "locked.pdf", "x");
    std::filesystem::create_directory(folder / "folder.pdf");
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
    const std::string pipe_text = (folder / "pipe.pdf") + " is not a regular file";
    cases.push_back({folder / "pipe.pdf", pipe_text.c_str()});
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

TEST(ReplaceFile, RefusesAFifoOrADeviceInsteadOfWritingIntoIt) {
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", folder / "null.pdf");
    for (const std::string& path : {folder / "pipe.pdf", folder / "null.pdf"}) {
        auto written = replace_file(path, bytes_of("x"));
        ASSERT_FALSE(written) << path;
        EXPECT_TRUE(written.error().message.ends_with(" is not a regular file")) << written.error().message;
    }
    EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"null.pdf", "pipe.pdf"}));
}

}  // namespace
}  // namespace leafdock::commands::fs
