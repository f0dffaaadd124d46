/*
 * Runs install_package on a small executable in a temporary folder, then checks its bytes, its
 * permission bits and what else lies in the folder. SetUp writes the old version before each test,
 * install() hands a package to the installer, and listing() shows whether something was left
 * beside the executable. A refused package must leave the old bytes in place. The last test stops
 * an installation halfway to check when remove_stale_update_files may delete its temporary file.
 */
#include "update/package_installer.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/as_nobody.hpp"
#include "support/stale_temporaries.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace leafdock::update {
namespace {

using leafdock::testing::bytes_of;
using leafdock::testing::make_zip;
using leafdock::testing::read_text;
using leafdock::testing::TempFolder;
using leafdock::testing::write_text;

// The literal is split after \x7F because a hex escape takes in all hex digits that follow, and
// the E of ELF is one. The length counts both parts: 1 + 15 = 16.
const std::string kOldVersion = std::string(
    "\x7F"
    "ELF old version",
    16);
// The explicit length, 1 + 15 + 2 = 18, keeps the embedded zero byte and the 0xFF after it. A
// plain C string would end at the zero, and a copy cut short there would go unnoticed.
const std::string kNewVersion = std::string(
    "\x7F"
    "ELF new version\0\xFF",
    18);

// Names starting with a dot are included, so hidden temporary files show up. The order is
// unspecified, so callers compare a single name or a count.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class PackageInstaller : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(executable_, kOldVersion);
        // 0751 differs from the 0644 or 0755 a new file commonly gets, so finding it after an
        // installation shows that the mode was carried over.
        ASSERT_EQ(chmod(executable_.c_str(), 0751), 0);
    }

    Result<void> install(const std::vector<std::uint8_t>& package) {
        InstallTarget target;
        target.executable_path = executable_;
        target.product_name = "Leafdock";
        return install_package(target, *parse_version("0.2.0"), package);
    }

    [[nodiscard]] mode_t mode() const {
        struct stat status {};
        EXPECT_EQ(stat(executable_.c_str(), &status), 0);
        // The mask drops the file type bits and keeps the permissions with setuid, setgid and
        // sticky, so the result compares directly with 0751.
        return status.st_mode & 07777;
    }

    // Must stay above executable_, whose initialiser uses it: members are initialised in order of
    // declaration.
    TempFolder folder_;
    std::string executable_ = folder_ / "leafdock";
};

TEST_F(PackageInstaller, AnExecutableOrAZipOfOneReplacesTheRunningFileKeepingItsPermissions) {
    for (const auto& package :
         {bytes_of(kNewVersion), make_zip({{"README", "notes"}, {"leafdock", kNewVersion}, {"lib/", ""}})}) {
        // Puts the old bytes back, so the zip round cannot pass on what the first round installed.
        write_text(executable_, kOldVersion);
        auto installed = install(package);
        ASSERT_TRUE(installed) << installed.error().message;
        EXPECT_EQ(read_text(executable_), kNewVersion);
        EXPECT_EQ(mode(), 0751U);
        EXPECT_EQ(listing(folder_.path()), std::vector<std::string>{"leafdock"});
    }
}

TEST_F(PackageInstaller, APackageOfAnotherKindChangesNothing) {
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {bytes_of("MZ windows installer"), "invalid updater binary format"},
        {bytes_of("#!/bin/sh\necho new\n"), "invalid updater binary format"},
        {make_zip({{"leafdock", "#!/bin/sh\n"}}), "invalid updater binary format"},
        {make_zip({{"bin/leafdock", kNewVersion}}), "binary for the current target not found in the archive"},
        {make_zip({{"leafdock.exe", kNewVersion}}), "binary for the current target not found in the archive"},
        {make_zip({{"leafdock", kNewVersion, 0120777}}), ""},
    };
    for (const auto& [package, text] : cases) {
        auto installed = install(package);
        ASSERT_FALSE(installed) << text;
        // An empty text means that the wording is not checked; the installation must still fail
        // and leave the folder as it was.
        if (!text.empty()) {
            EXPECT_EQ(installed.error().message, text);
        }
        EXPECT_EQ(read_text(executable_), kOldVersion);
        EXPECT_EQ(listing(folder_.path()), std::vector<std::string>{"leafdock"});
    }
}

TEST_F(PackageInstaller, AFolderTheUserCannotWriteIsLeftToThePackageManager) {
    // With 0755 another user can enter and list the folder but cannot create or rename files in
    // it.
    ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
    auto text = leafdock::testing::as_nobody([this] {
        auto installed = install(bytes_of(kNewVersion));
        return installed ? std::string("installed") : installed.error().message;
    });
    ASSERT_TRUE(text) << "could not run as nobody";
    EXPECT_NE(text->find("Update it through the system's package manager"), std::string::npos) << *text;
    EXPECT_NE(text->find(folder_.path()), std::string::npos) << *text;
    EXPECT_EQ(read_text(executable_), kOldVersion);
    EXPECT_EQ(listing(folder_.path()), std::vector<std::string>{"leafdock"});
}

// An installation killed with SIGKILL while it writes the new executable leaves its temporary file
// beside the old one; the next start-up removes it, but never while an installation still writes it.
TEST_F(PackageInstaller, WhatAnInstallationKilledMidwayLeftIsRemovedOnceItIsGone) {
    // The package keeps its ELF start and grows to 2 MiB, far beyond the 64 KiB limit given to the
    // writer, so the writing stops partway.
    std::string package = kNewVersion;
    package.resize(std::size_t{2} * 1024 * 1024, '\x90');
    leafdock::testing::StoppedWriter writer([this, &package] { static_cast<void>(install(bytes_of(package))); },
                                            rlim_t{64} * 1024);
    ASSERT_TRUE(writer.stopped());
    auto left = listing(folder_.path());
    std::erase(left, "leafdock");
    ASSERT_EQ(left.size(), 1U);
    EXPECT_TRUE(left[0].starts_with(".leafdock.update-")) << left[0];
    // Ageing the file rules out its recent date as the reason it survives the first clean-up. What
    // changes between the results 0 and 1 is that the writer has been killed.
    ASSERT_TRUE(leafdock::testing::make_old(folder_ / left[0]));

    EXPECT_EQ(remove_stale_update_files(executable_).value(), 0U);
    EXPECT_EQ(listing(folder_.path()).size(), 2U);
    writer.kill_now();
    EXPECT_EQ(remove_stale_update_files(executable_).value(), 1U);
    EXPECT_EQ(listing(folder_.path()), std::vector<std::string>{"leafdock"});
    EXPECT_EQ(read_text(executable_), kOldVersion);
    EXPECT_EQ(mode(), 0751U);
}

}  // namespace
}  // namespace leafdock::update
