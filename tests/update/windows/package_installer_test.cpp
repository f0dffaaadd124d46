#include "update/package_installer.hpp"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "shell/windows/windows_text.hpp"
#include "update/installer_command.hpp"
#include "update/semver.hpp"

namespace leafdock::update {
namespace {

// CommandLineToArgvW reads the first token by its own rules, as a program name, so one is put in
// front and skipped by starting at 1. For example, "a b.pdf" in quotes followed by -- gives two
// strings.
std::vector<std::string> read_back(const std::string& parameters) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(shell::wide("installer.exe " + parameters).c_str(), &count);
    std::vector<std::string> read;
    for (int index = 1; index < count; ++index) {
        read.push_back(shell::narrow(arguments[index]));  // NOLINT(*-pointer-arithmetic)
    }
    LocalFree(static_cast<HLOCAL>(arguments));
    return read;
}

std::filesystem::path temporary_folder() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    folder.resize(GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

// One name for the parent and for the child process the death test runs the installation in, which
// runs this test again from its start.
std::string product_name_of_this_run() {
    if (const char* given = std::getenv("LEAFDOCK_INSTALLER_TEST_PRODUCT")) {
        return given;
    }
    std::string name = "LeafdockTest" + std::to_string(std::random_device()());
    // Set before the death test starts its child, which inherits the environment and so takes the
    // branch above instead of drawing another random number.
    _putenv_s("LEAFDOCK_INSTALLER_TEST_PRODUCT", name.c_str());
    return name;
}

// The package is a stand-in installer that writes down the arguments it is started with. The
// installation writes it into a new folder, starts it through the shell and ends this process with
// status 0, after the host's clean-up; the stand-in's record then shows what it was given.
TEST(WindowsPackageInstaller, StartsTheInstallerThroughTheShellAndEnds) {
    std::ifstream stub_file(LEAFDOCK_RELAUNCH_STUB_PATH, std::ios::binary);
    const std::vector<std::uint8_t> installer{std::istreambuf_iterator<char>(stub_file), {}};
    ASSERT_FALSE(installer.empty());
    const std::string product = product_name_of_this_run();
    const std::filesystem::path cleaned = temporary_folder() / (product + "-cleaned-up");
    // The arguments are hard to quote: one has a space, one looks like an option, and one ends in
    // a backslash that would escape its closing quote unless doubled.
    InstallTarget target{
        .executable_path = "C:\\Program Files\\Leafdock\\leafdock.exe",
        .arguments = {"a b.pdf", "--", "C:\\ends with\\"},
        .product_name = product,
        .install_mode = "passive",
        .installer_arguments = {},
        .before_exit = [cleaned] { std::ofstream(cleaned) << "done"; },
    };
    const Version version = parse_version("0.2.0").value();
    EXPECT_EXIT(static_cast<void>(install_package(target, version, installer)), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(cleaned));

    std::filesystem::path record;
    // The installer outlives the process that started it, so its record may come late: up to 100
    // rounds, each with a 100 ms pause, wait at least ten seconds before giving up.
    for (int attempt = 0; attempt < 100 && record.empty(); ++attempt) {
        for (const auto& entry : std::filesystem::directory_iterator(temporary_folder())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(updater_directory_prefix(product, "0.2.0")) &&
                std::filesystem::exists(entry.path() / "recorded-arguments.txt")) {
                record = entry.path() / "recorded-arguments.txt";
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(record.empty()) << "the installer did not start";
    // The record can exist before its lines are written.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ifstream recorded(record, std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string line; std::getline(recorded, line);) {
        arguments.push_back(line);
    }
    const std::string installer_path = shell::narrow(
        (record.parent_path() / installer_file_name(product, "0.2.0", PackageKind::ExecutableInstaller)).wstring());
    const InstallerLaunch expected = installer_launch(PackageKind::ExecutableInstaller, installer_path,
                                                      InstallMode::Passive, target.arguments, {}, std::nullopt);
    EXPECT_EQ(arguments, read_back(expected.parameters));
    EXPECT_TRUE(std::filesystem::exists(installer_path));
    std::error_code ignored;
    std::filesystem::remove_all(record.parent_path(), ignored);
    std::filesystem::remove(cleaned, ignored);
}

}  // namespace
}  // namespace leafdock::update
