#include "update/package_installer.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "common/io_error.hpp"
#include "shell/atomic_replace.hpp"
#include "shell/posix/temporary_file.hpp"
#include "update/package_kind.hpp"
#include "update/zip_package.hpp"

namespace leafdock::update {

namespace {

// The name of the executable inside a ZIP package.
constexpr std::string_view kExecutableName = "leafdock";

Error not_writable(const std::string& product, const std::string& folder) {
    return make_error(product + " cannot update itself: the folder " + folder +
                      " is not writable by this user. Update it through the system's package manager.");
}

// The folder a relative path without one names is the working folder.
std::string folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}

// The new file is written beside the old one and renamed over it, so that the executable is
// always either the old one or the whole new one, even when power fails halfway.
Result<void> replace_executable(const InstallTarget& target, std::span<const std::uint8_t> executable) {
    const std::filesystem::path path(target.executable_path);
    struct stat current {};
    if (stat(path.c_str(), &current) != 0) {
        return os_error(errno);
    }
    if (!S_ISREG(current.st_mode)) {
        return make_error("the running executable " + path.string() + " is not a regular file");
    }
    const shell::ReplaceOptions options{.temporaries = shell::update_temporaries(path.filename().string())};
    auto replaced = shell::atomic_replace(path.string(), executable, options);
    if (!replaced && replaced.error().kind == ErrorKind::access_denied) {
        return not_writable(target.product_name, folder_of(path));
    }
    return replaced;
}

}  // namespace

Result<std::size_t> remove_stale_update_files(const std::string& executable_path) {
    const std::filesystem::path path(executable_path);
    return shell::remove_stale_temporaries(folder_of(path), shell::update_temporaries(path.filename().string()));
}

Result<void> install_package(const InstallTarget& target, const Version& /*version*/,
                             std::span<const std::uint8_t> package) {
    auto kind = detect_package_kind(package);
    if (!kind) {
        return kind.error();
    }
    if (*kind == PackageKind::Elf) {
        return replace_executable(target, package);
    }
    if (*kind != PackageKind::Zip) {
        return make_error("invalid updater binary format");
    }
    auto executable = read_top_level_entry(package, kExecutableName);
    if (!executable) {
        return executable.error();
    }
    auto inner = detect_package_kind(*executable);
    if (!inner || *inner != PackageKind::Elf) {
        return make_error("invalid updater binary format");
    }
    return replace_executable(target, *executable);
}

}  // namespace leafdock::update
