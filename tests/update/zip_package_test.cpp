/*
 * Checks how zip packages are vetted, read and unpacked, using small archives built in memory.
 * Entry names are first tested alone, then a single binary is read without touching the disk, and
 * last whole archives are unpacked into a folder given as an open descriptor. Refusals are
 * compared by their full message in nearly every case, so a case cannot pass because some other
 * check fired. The unpacking tests also list the folders afterwards, to show that a refused
 * archive left nothing behind.
 */
#include "update/zip_package.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/posix/unique_fd.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace leafdock::update {
namespace {

using leafdock::testing::bytes_of;
using leafdock::testing::make_zip;
using leafdock::testing::read_text;
using leafdock::testing::TempFolder;
using leafdock::testing::ZipEntry;
using shell::UniqueFd;

// The octal Unix mode of a symbolic link: type bits 0120000 with permissions 0777.
constexpr std::uint32_t kUnixLink = 0120777;

// Asks libzip for its own wording, so the expected messages do not depend on how it phrases an
// error. The text is copied into a string before zip_error_fini, which may free what
// zip_error_strerror returned.
std::string libzip_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Zip headers store numbers with the low byte first: 16 becomes 10 00 00 00 in hex, and 0xFFFFFFF0
// becomes F0 FF FF FF. An offset past the end throws through at() instead of writing outside the
// vector.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Rewrites the uncompressed size the headers of an archive's only entry declare.
std::vector<std::uint8_t> with_declared_size(std::vector<std::uint8_t> bytes, std::uint32_t size) {
    // The local header starts at byte 0 of the archive and holds the uncompressed size at offset
    // 22. The central directory repeats it at offset 24 of its own header, so both are changed to
    // keep them in agreement.
    put_u32(bytes, 22, size);
    static constexpr std::uint8_t kCentral[] = {'P', 'K', 1, 2};
    // Takes the first match of the signature, so the entry's data must not contain these four
    // bytes; the callers pack only runs of "x".
    const auto central = std::search(bytes.begin(), bytes.end(), std::begin(kCentral), std::end(kCentral));
    EXPECT_NE(central, bytes.end());
    put_u32(bytes, static_cast<std::size_t>(central - bytes.begin()) + 24, size);
    return bytes;
}

// Lists folders as well as files, relative to the given folder. Directory iteration has no fixed
// order, hence the sort. Links to folders are listed but not entered.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

UniqueFd open_folder(const std::string& path) {
    return UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Backslashes count as separators, and empty or "." parts drop out, so "./a//b/./c/" becomes
// "a/b/c". A ".." part is refused even where the path would stay inside, as in "a/..", while dots
// within a longer name such as "..c" are kept. Parts made only of dots and spaces are refused too.
TEST(ZipPackage, NormalisesSafeEntryNamesAndRefusesTheRest) {
    using namespace std::string_literals;
    struct Case {
        // A std::string with the s suffix keeps the zero byte in "a\0b"; a plain C string would
        // end at "a" and pass as a good name.
        std::string name;
        const char* path;  // null: refused
    };
    for (const Case& c : std::initializer_list<Case>{
             {"leafdock", "leafdock"},
             {"bin/leafdock", "bin/leafdock"},
             {R"(bin\leafdock)", "bin/leafdock"},
             {"./a//b/./c/", "a/b/c"},
             {"a.b/..c/d..", "a.b/..c/d.."},
             {"\xC3\xA9t\xC3\xA9.exe", "\xC3\xA9t\xC3\xA9.exe"},
             {"", nullptr},
             {"./", nullptr},
             {"/abs", nullptr},
             {R"(\abs)", nullptr},
             {"../evil", nullptr},
             {"a/../../evil", nullptr},
             {R"(a\..\evil)", nullptr},
             {"a/..", nullptr},
             {"C:evil", nullptr},
             {R"(C:\evil)", nullptr},
             {"setup.exe:stream", nullptr},
             {"a/.../b", nullptr},
             {"a/.. /b", nullptr},
             {"a/ /b", nullptr},
             {"a\0b"s, nullptr},
             {"a\nb", nullptr},
         }) {
        const auto path = safe_entry_path(c.name);
        if (c.path != nullptr) {
            ASSERT_TRUE(path) << ::testing::PrintToString(c.name) << ": " << path.error().message;
            EXPECT_EQ(*path, c.path);
        } else {
            ASSERT_FALSE(path) << ::testing::PrintToString(c.name) << " gave " << *path;
            EXPECT_TRUE(path.error().message.starts_with("refused archive entry \"")) << path.error().message;
        }
    }
    EXPECT_EQ(safe_entry_path("../evil").error().message,
              R"(refused archive entry "../evil": its path climbs out of its folder with "..")");
    EXPECT_EQ(safe_entry_path("a\0b"s).error().message,
              R"(refused archive entry "a\x00b": its name holds a control character)");
}

// The last extension decides, in lower case only, and something must stand before it: "a.tar.exe"
// is an installer, ".exe" is not.
TEST(ZipPackage, KnowsInstallersByTheirExactExtension) {
    struct Case {
        const char* name;
        std::optional<PackageKind> kind;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"setup.exe", PackageKind::ExecutableInstaller},
             {"Leafdock 1.2.msi", PackageKind::WindowsInstaller},
             {"a.tar.exe", PackageKind::ExecutableInstaller},
             {"SETUP.EXE", std::nullopt},
             {"setup.Msi", std::nullopt},
             {".exe", std::nullopt},
             {"setup.exe.txt", std::nullopt},
             {"setupexe", std::nullopt},
             {"setup.", std::nullopt},
         }) {
        EXPECT_EQ(installer_kind_of(c.name), c.kind) << c.name;
    }
}

TEST(ZipPackage, ReadsTheTopLevelBinary) {
    // The escape is octal because it stops after three digits; in "\x7fELF" the E would be read as
    // another hex digit.
    const auto zip = make_zip({{"README", "read me", {}}, {"bin/", "", {}}, {"leafdock", "\177ELF binary", 0100755}});
    const auto binary = read_top_level_entry(zip, "leafdock");
    ASSERT_TRUE(binary) << binary.error().message;
    EXPECT_EQ(std::string(binary->begin(), binary->end()), "\177ELF binary");
}

TEST(ZipPackage, RefusesAPackageWithoutASafeTopLevelBinary) {
    const auto good = make_zip({{"leafdock", std::string(4096, 'x'), {}}});
    const std::string not_found(kBinaryNotFoundText);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> zip;
        std::string error;
    };
    // A link, a device or a second entry with the same path is an error of its own, not a missing
    // binary. "./leafdock" normalises to "leafdock" and so collides, yet the message quotes the
    // name as the archive spells it. The oversized case really holds 4096 bytes, so it is the
    // declared 4294967280 that exceeds the cap of 536870912.
    const std::vector<Case> cases{
        {"missing", make_zip({{"README", "x", {}}, {"leafdock.sh", "x", {}}}), not_found},
        {"only in a subfolder", make_zip({{"bin/leafdock", "x", {}}}), not_found},
        {"a folder of that name", make_zip({{"leafdock/", "", {}}, {"leafdock/x", "x", {}}}), not_found},
        {"a symbolic link", make_zip({{"leafdock", "/usr/bin/evil", kUnixLink}}),
         R"(refused archive entry "leafdock": it is a symbolic link)"},
        {"a device", make_zip({{"leafdock", "", 0020644}}),
         R"(refused archive entry "leafdock": it is neither a file nor a folder)"},
        {"twice", make_zip({{"leafdock", "a", {}}, {"./leafdock", "b", {}}}),
         R"(refused archive entry "./leafdock": another entry has the same path)"},
        {"truncated",
         {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)},
         libzip_text(ZIP_ER_NOZIP)},
        {"empty input", {}, not_found},
        {"not an archive", bytes_of("PK\x03\x04 but nothing after"), libzip_text(ZIP_ER_NOZIP)},
        {"declared larger than the cap", with_declared_size(good, 0xFFFFFFF0U),
         R"(the entry "leafdock" unpacks to more than 536870912 bytes)"},
    };
    for (const Case& c : cases) {
        const auto binary = read_top_level_entry(c.zip, "leafdock");
        ASSERT_FALSE(binary) << c.what;
        EXPECT_EQ(binary.error().message, c.error) << c.what;
    }
    // One byte below the entry's 4096, which pins the edge of the limit.
    const auto capped = read_top_level_entry(good, "leafdock", 4095);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().message, R"(the entry "leafdock" unpacks to more than 4095 bytes)");
}

TEST(ZipPackage, RefusesAnEntryWhoseBytesDisagreeWithItsHeader) {
    const auto stored = make_zip({{"leafdock", std::string(64, 'x'), {}}});
    // A declared size of 16 is far below the cap, so the size limit cannot catch this; the
    // mismatch shows only against the 64 bytes the entry really holds.
    const auto more = read_top_level_entry(with_declared_size(stored, 16), "leafdock");
    ASSERT_FALSE(more);
    EXPECT_EQ(more.error().message,
              R"(refused archive entry "leafdock": it holds more bytes than its header declares)");
}

// Position alone decides, not the kind: the msi wins over the exe listed after it. "Setup.EXE" is
// passed over because of its case, without ending the search.
TEST(ZipPackage, TakesTheFirstInstallerInListingOrder) {
    using Files = std::vector<std::string>;
    EXPECT_EQ(first_installer(Files{"readme.txt", "setup.msi", "setup.exe"}).value(),
              std::pair(std::string("setup.msi"), PackageKind::WindowsInstaller));
    EXPECT_EQ(first_installer(Files{"Setup.EXE", "b.exe"}).value(),
              std::pair(std::string("b.exe"), PackageKind::ExecutableInstaller));
    for (const Files& none : {Files{}, Files{"setup.exe.txt", "msi", "setup.EXE"}}) {
        auto missing = first_installer(none);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message, kBinaryNotFoundText);
    }
}

// The target lies one level inside a temporary folder of its own, so an entry that climbs out with
// ".." would land where around() can see it.
class ZipUnpack : public ::testing::Test {
protected:
    ZipUnpack() {
        std::filesystem::create_directory(target_path_);
        target_ = open_folder(target_path_);
    }

    [[nodiscard]] int target() const { return target_.get(); }
    [[nodiscard]] const std::string& target_path() const { return target_path_; }
    [[nodiscard]] std::vector<std::string> around() const { return listing(outer_.path()); }

private:
    // The order of these members matters: target_path_ is built from outer_, and destruction runs
    // in reverse, so target_ goes before the folder that holds it.
    TempFolder outer_;
    std::string target_path_ = outer_ / "target";
    UniqueFd target_;
};

TEST_F(ZipUnpack, WritesEveryEntryAndFindsTheInstaller) {
    // "docs/guide" and "assets" have no entries of their own, so unpacking must create them from
    // the paths of their files.
    const auto zip = make_zip({{"docs/", "", {}},
                               {"docs/guide/intro.txt", "intro", {}},
                               {R"(assets\icon.ico)", "icon", {}},
                               {"Leafdock_1.2.0_x64-setup.exe", "MZ installer", {}}});
    const auto unpacked = unpack_zip(zip, target());
    ASSERT_TRUE(unpacked) << unpacked.error().message;
    // The sort compares bytes, which puts the capital L before the lower-case names.
    EXPECT_EQ(listing(target_path()),
              (std::vector<std::string>{"Leafdock_1.2.0_x64-setup.exe", "assets", "assets/icon.ico", "docs",
                                        "docs/guide", "docs/guide/intro.txt"}));
    EXPECT_EQ(read_text(target_path() + "/docs/guide/intro.txt"), "intro");
    EXPECT_EQ(read_text(target_path() + "/Leafdock_1.2.0_x64-setup.exe"), "MZ installer");
    const auto installer = first_installer_in_directory(target());
    ASSERT_TRUE(installer) << installer.error().message;
    EXPECT_EQ(*installer, "Leafdock_1.2.0_x64-setup.exe");
}

TEST_F(ZipUnpack, WritesNothingAnywhereForAnUnsafeArchive) {
    const auto good = make_zip({{"setup.exe", std::string(100, 'x'), {}}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> zip;
        std::string error;
    };
    // Most cases put a good setup.exe ahead of the bad entry. An empty target afterwards therefore
    // shows that the whole archive is checked before the first file is written. Likewise "a" is
    // refused because of an entry that comes after it.
    const std::vector<Case> cases{
        {"parent", make_zip({{"setup.exe", "x", {}}, {"../evil", "x", {}}}),
         R"(refused archive entry "../evil": its path climbs out of its folder with "..")"},
        {"absolute", make_zip({{"setup.exe", "x", {}}, {"/tmp/evil", "x", {}}}),
         R"(refused archive entry "/tmp/evil": its path is absolute)"},
        {"drive", make_zip({{"setup.exe", "x", {}}, {R"(C:\evil)", "x", {}}}),
         R"(refused archive entry "C:\evil": its name holds a drive or stream separator ":")"},
        {"link", make_zip({{"setup.exe", "x", {}}, {"lib", "/etc", kUnixLink}}),
         R"(refused archive entry "lib": it is a symbolic link)"},
        {"same path twice", make_zip({{"setup.exe", "x", {}}, {R"(.\setup.exe)", "y", {}}}),
         R"(refused archive entry ".\setup.exe": another entry has the same path)"},
        {"a file where a folder goes", make_zip({{"a", "x", {}}, {"a/setup.exe", "x", {}}}),
         R"(refused archive entry "a": its path is also a folder of the archive)"},
        {"declared beyond the cap", with_declared_size(good, 0xFFFFFFF0U),
         "the archive unpacks to more than 536870912 bytes"},
        {"truncated", {good.begin(), good.end() - 10}, libzip_text(ZIP_ER_NOZIP)},
    };
    const auto before = around();
    // The cases share one target, so each relies on the one before having left it empty.
    for (const Case& c : cases) {
        const auto unpacked = unpack_zip(c.zip, target());
        ASSERT_FALSE(unpacked) << c.what;
        EXPECT_EQ(unpacked.error().message, c.error) << c.what;
        EXPECT_EQ(listing(target_path()), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(around(), before) << c.what;
    }
    // Each file has 4 bytes and would fit under 7 alone; their sum of 8 does not, so the limit
    // covers the archive as a whole.
    const auto capped = unpack_zip(make_zip({{"a.exe", "1234", {}}, {"b.exe", "5678", {}}}), target(), 7);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().message, "the archive unpacks to more than 7 bytes");
    EXPECT_EQ(listing(target_path()), std::vector<std::string>{});
}

TEST_F(ZipUnpack, NeverWritesThroughWhatIsAlreadyThere) {
    TempFolder elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path(), target_path() + "/sub");
    // This link dangles, as planted.exe does not exist. An ordinary create would follow it and
    // make the file in the other folder.
    std::filesystem::create_symlink(elsewhere / "planted.exe", target_path() + "/setup.exe");
    // The first name meets the link as a parent folder, the second as the file itself. Both must
    // stop with EEXIST, which is number 17 on Linux, rather than reuse what is there.
    for (const char* name : {"sub/setup.exe", "setup.exe"}) {
        const auto unpacked = unpack_zip(make_zip({{name, "x", {}}}), target());
        ASSERT_FALSE(unpacked) << name;
        EXPECT_EQ(unpacked.error().message, "File exists (os error 17)") << name;
    }
    EXPECT_EQ(listing(elsewhere.path()), std::vector<std::string>{});
}

TEST_F(ZipUnpack, FindsOnlyALowerCaseInstallerAtTheTopLevel) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        const char* installer;  // null: not found
    };
    // All of these archives unpack without error, even the empty one, so a missing installer is
    // reported by the search and not by the unpacking. The search stays at the top level and skips
    // a folder even if its name ends in ".exe".
    const std::vector<Case> cases{
        {"only SETUP.EXE", {{"SETUP.EXE", "MZ", {}}}, nullptr},
        {"an msi beside other files", {{"README.txt", "x", {}}, {"Leafdock.msi", "x", {}}}, "Leafdock.msi"},
        {"only in a subfolder", {{"bin/setup.exe", "MZ", {}}}, nullptr},
        {"a folder named like one", {{"setup.exe/", "", {}}, {"setup.exe/x", "x", {}}}, nullptr},
        {"nothing", {}, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, since an installer left by an earlier one would be found
        // again.
        TempFolder folder;
        const UniqueFd fd = open_folder(folder.path());
        const auto unpacked = unpack_zip(make_zip(c.entries), fd.get());
        ASSERT_TRUE(unpacked) << c.what << ": " << unpacked.error().message;
        const auto installer = first_installer_in_directory(fd.get());
        if (c.installer != nullptr) {
            ASSERT_TRUE(installer) << c.what << ": " << installer.error().message;
            EXPECT_EQ(*installer, c.installer) << c.what;
        } else {
            ASSERT_FALSE(installer) << c.what;
            EXPECT_EQ(installer.error().message, kBinaryNotFoundText) << c.what;
        }
    }
}

}  // namespace
}  // namespace leafdock::update
