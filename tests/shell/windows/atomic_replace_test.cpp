#include "shell/atomic_replace.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "shell/windows/windows_text.hpp"
#include "support/windows_temp_folder.hpp"

namespace leafdock::shell {
namespace {

using testing::TempFolder;

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(std::filesystem::path(wide(path)), std::ios::binary) << text;
}

void age(const std::string& path, std::uint64_t seconds) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    ticks.QuadPart -= seconds * 10'000'000;
    const FILETIME then{ticks.LowPart, ticks.HighPart};
    HANDLE file = CreateFileW(system_path(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, nullptr, nullptr, &then);
    CloseHandle(file);
}

TEST(WindowsAtomicReplace, KeepsTheAttributesAndRefusesHardLinks) {
    TempFolder folder;
    write_text(folder / "a.pdf", "old");
    ASSERT_TRUE(SetFileAttributesW(system_path(folder / "a.pdf").c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
    ASSERT_TRUE(atomic_replace(folder / "a.pdf", bytes, document_replace()));
    EXPECT_NE(GetFileAttributesW(system_path(folder / "a.pdf").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);

    write_text(folder / "b.pdf", "old");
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
    EXPECT_EQ(atomic_replace(folder / "leafdock.exe", bytes, program).error().kind, ErrorKind::not_found);
    write_text(folder / "leafdock.exe", "old program");
    ASSERT_TRUE(atomic_replace(folder / "leafdock.exe", bytes, program));
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(wide(folder / "leafdock.exe"))), 2U);
}

TEST(WindowsAtomicReplace, SweepsOnlyOldTemporariesNoWriterHolds) {
    TempFolder folder;
    const TemporaryPattern pattern = document_temporaries();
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
    HANDLE holding = CreateFileW(system_path(held).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holding, INVALID_HANDLE_VALUE);
    auto removed = remove_stale_temporaries(folder.path(), pattern);
    CloseHandle(holding);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, 1U);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(wide(old_one))));
    for (const std::string& kept : {fresh, held, typed}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(wide(kept)))) << kept;
    }
}

}  // namespace
}  // namespace leafdock::shell
