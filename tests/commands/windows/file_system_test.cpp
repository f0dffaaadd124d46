/*
 * Runs the file commands (replace, read, identify, delete and list) against real files in a
 * temporary folder. Each test makes its own TempFolder and uses Windows calls directly only to set
 * up a state the commands must meet: nested folders, a read-only attribute, or a handle held
 * without sharing. After a command the tests check its result and then what is on disk, so a
 * refused command must also have left the file or folder as it was.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "commands/file_system.hpp"
#include "shell/windows/unique_handle.hpp"
#include "shell/windows/windows_text.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::commands::fs {
namespace {

using testing::bytes_of;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// The largest 64-bit value turns the size limit off in effect, so a read given it can fail only
// for other reasons; the limit itself is tried with 4.
constexpr std::uint64_t kNoLimit = UINT64_MAX;

std::string text_of(const FileContent& content) { return {content.bytes.begin(), content.bytes.end()}; }

// Paths Windows programs often get wrong: characters outside the ANSI code page, and a path longer
// than MAX_PATH (260).
std::vector<std::string> awkward_paths(const TempFolder& folder) {
    std::string deep = folder.path();
    // Each pass adds 26 characters until the folder's path has at least 300, and makes that one
    // folder. CreateDirectoryW creates only the last component of a path, so the levels must be
    // made from the top down.
    while (deep.size() < 300) {
        deep += "\\a-rather-long-folder-name";
        CreateDirectoryW(shell::system_path(deep).c_str(), nullptr);
    }
    return {folder / "Ünïcödé 文件 ✓.pdf", deep + "\\deep.pdf"};
}

TEST(WindowsFileSystem, ReadsReplacesAndDeletesUnicodeAndLongPaths) {
    TempFolder folder;
    for (const std::string& path : awkward_paths(folder)) {
        ASSERT_TRUE(replace_file(path, bytes_of("first"))) << path;
        auto read = read_file(path, kNoLimit);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(text_of(*read), "first");
        ASSERT_TRUE(replace_file(path, bytes_of("second, longer")));
        // The new content has 14 bytes against 5 before. The identity that came with the first
        // read must no longer match, or a change made since that read would go unnoticed.
        auto identity = identify(path);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->size, 14U);
        EXPECT_NE(*identity, read->identity);
        EXPECT_EQ(text_of(*read_file(path, kNoLimit)), "second, longer");
        ASSERT_TRUE(delete_file(path));
        EXPECT_FALSE(identify(path));
    }
}

TEST(WindowsFileSystem, ListsRegularFilesWithTheirSizes) {
    TempFolder folder;
    write_text(folder / "a.pdf", "12345");
    write_text(folder / "b.txt", "1");
    // The folder's name passes the ".pdf" filter, so only a check of the entry's type can keep it
    // out; b.txt is dropped by the filter. That leaves one of three entries.
    CreateDirectoryW(shell::system_path(folder / "folder.pdf").c_str(), nullptr);
    auto listed = list_regular_files(folder.path(), [](std::string_view name) { return name.ends_with(".pdf"); });
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 1U);
    EXPECT_EQ((*listed)[0].name, "a.pdf");
    EXPECT_EQ((*listed)[0].size, 5U);
    // A folder that does not exist gives an error, not an empty list, although the filter accepts
    // every name.
    EXPECT_FALSE(list_regular_files(folder / "missing", [](std::string_view) { return true; }));
    EXPECT_EQ(path_separator(), '\\');
}

TEST(WindowsFileSystem, RefusesFoldersDevicesAndWhatIsTooLarge) {
    TempFolder folder;
    write_text(folder / "a.pdf", "12345");
    EXPECT_EQ(read_file(folder.path(), kNoLimit).error().message, folder.path() + " is not a regular file");
    // NUL can be opened like a file on Windows, so the refusal has to come from the kind of the
    // opened object and not from a failed open.
    EXPECT_EQ(read_file("NUL", kNoLimit).error().message, "NUL is not a regular file");
    EXPECT_EQ(read_file(folder / "a.pdf", 4).error().message,
              folder / "a.pdf" + " is too large to open: 5 bytes, at most 4");
    EXPECT_EQ(read_file(folder / "gone.pdf", kNoLimit).error().kind, ErrorKind::not_found);
    EXPECT_FALSE(delete_file(folder.path()));
    // The refused delete must not have removed the folder either.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(shell::wide(folder.path()))));
}

TEST(WindowsFileSystem, AReadOnlyFileIsDeletedButNotOverwritten) {
    TempFolder folder;
    write_text(folder / "a.pdf", "old");
    // DeleteFileW by itself refuses a file with this attribute, so the delete below succeeds only
    // if delete_file gets past it, while replace_file must stop at it and keep "old".
    ASSERT_TRUE(SetFileAttributesW(shell::system_path(folder / "a.pdf").c_str(), FILE_ATTRIBUTE_READONLY));
    auto refused = replace_file(folder / "a.pdf", bytes_of("new"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::access_denied);
    EXPECT_EQ(read_text(folder / "a.pdf"), "old");
    EXPECT_TRUE(delete_file(folder / "a.pdf"));
    EXPECT_FALSE(identify(folder / "a.pdf"));
}

TEST(WindowsFileSystem, AFileHeldWithoutSharingIsLeftAsItWas) {
    TempFolder folder;
    write_text(folder / "a.pdf", "old");
    {
        // Share mode 0 makes every other open of the file fail while this handle lives. The inner
        // block closes the handle before the content is read back, since that read would fail for
        // the same reason.
        const shell::UniqueHandle held = shell::owned(CreateFileW(shell::system_path(folder / "a.pdf").c_str(),
                                                                  GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        auto refused = replace_file(folder / "a.pdf", bytes_of("new"));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().system_code, ERROR_SHARING_VIOLATION) << refused.error().message;
        EXPECT_FALSE(delete_file(folder / "a.pdf"));
    }
    EXPECT_EQ(read_text(folder / "a.pdf"), "old");
    // Nothing of the failed write is left beside it.
    auto listed = list_regular_files(folder.path(), [](std::string_view) { return true; });
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1U);
}

}  // namespace
}  // namespace leafdock::commands::fs
