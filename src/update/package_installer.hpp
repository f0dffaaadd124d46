#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "update/semver.hpp"

namespace leafdock::update {

// What an installation needs to know of the running application.
struct InstallTarget {
    // As the application was started: the file a replacement goes over, and the one to relaunch.
    std::string executable_path;
    // The arguments it was started with, without the program; the new version gets them again.
    std::vector<std::string> arguments;
    std::string product_name;
    // The configured `installMode` and `installerArgs` of an installer that takes them.
    std::string install_mode = "passive";
    std::vector<std::string> installer_arguments;
    // The host's clean-up, for a platform whose installation ends the process.
    std::function<void()> before_exit;
};

// Installs the verified bytes of a package of `version`, the platform's way. On Linux it puts the
// new executable in place of the running one and returns, so that a relaunch starts it; on
// Windows it starts the package's installer and ends the process.
Result<void> install_package(const InstallTarget& target, const Version& version,
                             std::span<const std::uint8_t> package);

// Removes what an installation killed midway left beside the executable: the new version's
// temporary files that no installation is still writing. Answers how many it removed.
Result<std::size_t> remove_stale_update_files(const std::string& executable_path);

}  // namespace leafdock::update
