/*
 * Checks on real files that replacing a file leaves either the old or the new content, and keeps
 * the attributes, access list and creation time of the file replaced. Helpers use the Windows API
 * directly to set up and read back what the replacement must preserve. The sweep of leftover
 * temporaries is tested for what it removes and what it must leave. The last test joins both: it
 * kills a separate writer process repeatedly, checks the content after each kill, and then sweeps
 * up what the writers left.
 */
#include "shell/atomic_replace.hpp"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/command_line.hpp"
#include "shell/windows/unique_handle.hpp"

#include "shell/windows/windows_text.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::shell {
namespace {

using testing::bytes_of;
using testing::entries_of;
using testing::native_path;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// Sets the last-write time `seconds` into the past. The null pointers passed to SetFileTime leave
// the creation and access times as they are.
void age(const std::string& path, std::uint64_t seconds) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    // A FILETIME counts steps of 100 ns, so one second is 10,000,000 of them and 120 seconds are
    // 1,200,000,000. Subtracting from the joined 64-bit value takes care of the borrow between the
    // two halves.
    ticks.QuadPart -= seconds * 10'000'000;
    const FILETIME then{ticks.LowPart, ticks.HighPart};
    HANDLE file = CreateFileW(system_path(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, nullptr, nullptr, &then);
    CloseHandle(file);
}

// The access list a file has of its own: whether it is closed to what its folder passes down, and
// whom its entries name.
struct AccessList {
    bool closed = false;
    // SIDs in string form, such as "S-1-1-0" for Everyone, in the order of the entries. The
    // comparison below therefore also notices a changed order.
    std::vector<std::string> names;
    bool operator==(const AccessList&) const = default;
};

AccessList access_list_of(const std::string& path) {
    PACL list = nullptr;
    // `list` will point into this block, so only the block is freed, and only once the entries
    // have been read.
    PSECURITY_DESCRIPTOR security = nullptr;
    AccessList seen;
    if (GetNamedSecurityInfoW(system_path(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &list, nullptr, &security) != ERROR_SUCCESS) {
        // A failed read looks like a list that is not closed and names nobody.
        return seen;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // The protected flag is what cuts a file off from the entries its folder passes down.
    seen.closed = GetSecurityDescriptorControl(security, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
    for (DWORD index = 0; list != nullptr && index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (GetAce(list, index, &entry)) {
            wchar_t* name = nullptr;
            // The SID is stored inside the entry, starting at SidStart, so the address of that
            // field is the address of the SID.
            ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &name);
            // `name` stays null when the conversion fails. The "?" keeps the number of entries
            // right, and LocalFree accepts null.
            seen.names.push_back(name != nullptr ? narrow(name) : "?");
            LocalFree(name);
        }
    }
    LocalFree(security);
    return seen;
}

// Closes the file to everyone but Everyone with full access, an access list no folder passes down.
void give_own_access_list(const std::string& path) {
    // An array, because the function takes a pointer to non-const text, which a literal does not
    // convert to.
    wchar_t everyone[] = L"Everyone";
    EXPLICIT_ACCESSW access{};
    BuildExplicitAccessWithNameW(&access, everyone, FILE_ALL_ACCESS, SET_ACCESS, NO_INHERITANCE);
    PACL list = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &access, nullptr, &list), static_cast<DWORD>(ERROR_SUCCESS));
    std::wstring name = system_path(path);
    // Without the PROTECTED flag the folder's inheritable entries would be merged in and the file
    // would not count as closed.
    EXPECT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    list, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(list);
}

FILETIME creation_time_of(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data);
    return data.ftCreationTime;
}

// Wine keeps neither on a Linux file system (it maps an access list to mode bits, and takes the
// creation time from the file system's birth time), so this runs on Windows only.
TEST(WindowsAtomicReplace, KeepsTheAccessListTheFileHasOfItsOwnAndItsCreationTime) {
    TempFolder folder;
    write_text(folder / "a.pdf", "old");
    give_own_access_list(folder / "a.pdf");
    const AccessList before = access_list_of(folder / "a.pdf");
    // Reads back what was just set: if the list did not stick, there is nothing for the
    // replacement to preserve.
    if (!before.closed) {
        GTEST_SKIP() << "this system does not keep a file's own access list (wine)";
    }
    const FILETIME created = creation_time_of(folder / "a.pdf");
    Sleep(20);  // a file made now has a later creation time
    ASSERT_TRUE(atomic_replace(folder / "a.pdf", bytes_of("new"), document_replace()));
    EXPECT_EQ(read_text(folder / "a.pdf"), "new");
    EXPECT_EQ(access_list_of(folder / "a.pdf"), before);
    const FILETIME created_after = creation_time_of(folder / "a.pdf");
    EXPECT_EQ(CompareFileTime(&created, &created_after), 0);
}

TEST(WindowsAtomicReplace, KeepsTheAttributesAndRefusesHardLinks) {
    TempFolder folder;
    write_text(folder / "a.pdf", "old");
    ASSERT_TRUE(SetFileAttributesW(system_path(folder / "a.pdf").c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::vector<std::uint8_t> bytes = bytes_of("new");
    ASSERT_TRUE(atomic_replace(folder / "a.pdf", bytes, document_replace()));
    EXPECT_EQ(read_text(folder / "a.pdf"), "new");
    EXPECT_NE(GetFileAttributesW(system_path(folder / "a.pdf").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);

    write_text(folder / "b.pdf", "old");
    // The new name comes first and the existing file second, so c.pdf becomes a second name for
    // the content of b.pdf and the link count is 2.
    ASSERT_TRUE(CreateHardLinkW(system_path(folder / "c.pdf").c_str(), system_path(folder / "b.pdf").c_str(), nullptr));
    auto refused = atomic_replace(folder / "b.pdf", bytes, document_replace());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              folder / "b.pdf" +
                  " has 2 hard links; Leafdock will not overwrite it, as the other links would keep the old content");
}

TEST(WindowsAtomicReplace, AProgramMustExistAndIsReplacedWhole) {
    TempFolder folder;
    const ReplaceOptions program{.temporaries = update_temporaries("leafdock.exe")};
    const std::vector<std::uint8_t> bytes{'M', 'Z'};
    // With these options a missing target is an error; the file is not created.
    EXPECT_EQ(atomic_replace(folder / "leafdock.exe", bytes, program).error().kind, ErrorKind::not_found);
    write_text(folder / "leafdock.exe", "old program");
    ASSERT_TRUE(atomic_replace(folder / "leafdock.exe", bytes, program));
    // The old content has 11 bytes and the new one 2, so a write in place without truncation would
    // show here.
    EXPECT_EQ(std::filesystem::file_size(native_path(folder / "leafdock.exe")), 2U);
}

TEST(WindowsAtomicReplace, SweepsOnlyOldTemporariesNoWriterHolds) {
    TempFolder folder;
    const TemporaryPattern pattern = document_temporaries();
    // One file for each outcome: `old_one` is old and free, so it goes. `fresh` is too young,
    // `held` is old but open, and `typed` is old but does not fit the pattern, so these three
    // stay.
    const std::string old_one = folder / pattern.name_for(1);
    const std::string fresh = folder / pattern.name_for(2);
    const std::string held = folder / pattern.name_for(3);
    const std::string typed = folder / ".leafdock-mine.tmp";
    for (const std::string& path : {old_one, fresh, held, typed}) {
        write_text(path, "x");
    }
    age(old_one, 120);
    age(held, 120);
    age(typed, 120);
    // A share mode of 0 denies every other open for reading, writing or deleting while this handle
    // lives, as a writer at work would.
    HANDLE holding = CreateFileW(system_path(held).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holding, INVALID_HANDLE_VALUE);
    auto removed = remove_stale_temporaries(folder.path(), pattern);
    // Closed before the next assertion, which may return from the test and would leak the handle.
    CloseHandle(holding);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, 1U);
    EXPECT_FALSE(std::filesystem::exists(native_path(old_one)));
    for (const std::string& kept : {fresh, held, typed}) {
        EXPECT_TRUE(std::filesystem::exists(native_path(kept))) << kept;
    }
}

// Starts the writer that rewrites `path` until it is killed.
UniqueHandle start_writer(const std::string& path) {
    // A string of its own, since CreateProcessW may modify the command line it is given.
    std::wstring command_line = wide(windows_command_line({LEAFDOCK_REPLACE_WRITER_PATH, path}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return nullptr;
    }
    // The process runs on without this handle. The process handle goes to the caller, who needs it
    // to wait and to kill.
    CloseHandle(started.hThread);
    return UniqueHandle(started.hProcess);
}

TEST(WindowsAtomicReplace, AWriterKilledAtAnyPointLeavesTheOldOrTheNewContentWhole) {
    TempFolder folder;
    const std::string path = folder / "a.pdf";
    // 4 MiB, or 4,194,304 bytes, so that a write takes long enough to be interrupted.
    constexpr std::size_t kSize = std::size_t{4} << 20;
    write_text(path, std::string(kSize, 'a'));
    for (DWORD round = 0; round < 8; ++round) {
        const UniqueHandle writer = start_writer(path);
        // A null handle means that the writer could not be started.
        ASSERT_TRUE(writer);
        // Staggered, so that the kills land at different points of a write.
        EXPECT_EQ(WaitForSingleObject(writer.get(), 150 + 23 * round), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the writer ended by itself";
        // Termination is only requested here. The wait that follows makes sure the process is gone
        // before its file is read.
        ASSERT_TRUE(TerminateProcess(writer.get(), 9));
        ASSERT_EQ(WaitForSingleObject(writer.get(), INFINITE), WAIT_OBJECT_0);

        const std::string content = read_text(path);
        ASSERT_EQ(content.size(), kSize) << "round " << round;
        // Whole content consists of one repeated byte, so counting the first byte finds any mix of
        // old and new.
        EXPECT_EQ(std::count(content.begin(), content.end(), content.front()), static_cast<std::ptrdiff_t>(kSize))
            << "round " << round << " left a mix of contents";
    }
    // What the killed writers left is only ever their own temporaries, which the sweep takes.
    ASSERT_TRUE(remove_stale_temporaries(folder.path(), document_temporaries(), std::chrono::seconds(0)));
    EXPECT_EQ(entries_of(folder.path()), std::vector<std::string>{"a.pdf"});
}

}  // namespace
}  // namespace leafdock::shell
