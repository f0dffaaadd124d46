#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "update/package_kind.hpp"

namespace leafdock::update {

enum class InstallMode { Passive, BasicUi, Quiet };

// The configuration's words "passive", "basicUi" and "quiet", spelled exactly; any other text is
// refused, so that a misspelt mode is caught when the settings are read rather than installing
// in a mode nobody asked for.
Result<InstallMode> parse_install_mode(std::string_view text);

// One argument as a Windows program's command-line parser reads it back unchanged.
std::string quote_installer_argument(std::string_view argument);

// One argument inside the LAUNCHAPPARGS property of a Windows Installer command line, where a
// double quote is written doubled, and doubled again by the property's own quoting.
std::string escape_launch_property_argument(std::string_view argument);

// What the system shell is asked to open: a file and its parameter string.
struct InstallerLaunch {
    std::string file;
    std::string parameters;

    friend bool operator==(const InstallerLaunch&, const InstallerLaunch&) = default;
};

// A WindowsInstaller package is opened through msiexec.exe, found under `system_root` when the
// system has one; every other kind is started as an executable installer. The installer is asked
// to start the application again with `forwarded_arguments`.
InstallerLaunch installer_launch(PackageKind kind, const std::string& installer_path, InstallMode mode,
                                 const std::vector<std::string>& forwarded_arguments,
                                 const std::vector<std::string>& installer_arguments,
                                 std::optional<std::string> system_root);

// "<product>-<version>-updater-", to which the caller adds random characters. The product name and
// the version keep only the characters of a semantic version; anything else, path separators above
// all, becomes "_".
std::string updater_directory_prefix(std::string_view product_name, std::string_view version);

// "<product>-<version>-installer.msi" for a WindowsInstaller package, ".exe" for every other kind.
std::string installer_file_name(std::string_view product_name, std::string_view version, PackageKind kind);

}  // namespace leafdock::update
