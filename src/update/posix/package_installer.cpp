#include "update/package_installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "commands/posix/temporary_file.hpp"
#include "commands/posix/unique_fd.hpp"
#include "commands/temporary_name.hpp"
#include "common/io_error.hpp"
#include "update/package_kind.hpp"
#include "update/zip_package.hpp"

namespace leafdock::update {

namespace {

using commands::fs::TemporaryFile;
using commands::fs::UniqueFd;

// The name of the executable inside a ZIP package.
constexpr std::string_view kExecutableName = "leafdock";

bool refused_by_permissions(int code) { return code == EACCES || code == EPERM || code == EROFS; }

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
    const std::string folder = folder_of(path);
    struct stat current {};
    if (stat(path.c_str(), &current) != 0) {
        return os_error(errno);
    }
    if (!S_ISREG(current.st_mode)) {
        return make_error("the running executable " + path.string() + " is not a regular file");
    }
    TemporaryFile temporary;
    if (const int code = temporary.create_in(folder, commands::update_temporaries(path.filename().string()), 0600);
        code != 0) {
        return refused_by_permissions(code) ? not_writable(target.product_name, folder) : os_error(code);
    }
    auto written = write_fully(executable, EINTR, [&temporary](std::span<const std::uint8_t> rest) -> std::int64_t {
        const ssize_t count = write(temporary.fd(), rest.data(), rest.size());
        return count < 0 ? -errno : count;
    });
    // The old file's permission bits, which the creation's 0600 and the umask would not give.
    if (written && fchmod(temporary.fd(), current.st_mode & 07777) != 0) {
        written = os_error(errno);
    }
    if (written && fsync(temporary.fd()) != 0) {
        written = os_error(errno);
    }
    if (written && temporary.close() != 0) {
        written = os_error(errno);
    }
    if (written && rename(temporary.path().c_str(), path.c_str()) != 0) {
        const int code = errno;
        written = refused_by_permissions(code) ? not_writable(target.product_name, folder) : os_error(code);
    }
    if (!written) {
        return written.error();
    }
    temporary.keep();
    if (UniqueFd directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); directory) {
        fsync(directory.get());
    }
    return {};
}

}  // namespace

Result<std::size_t> remove_stale_update_files(const std::string& executable_path) {
    const std::filesystem::path path(executable_path);
    return commands::fs::remove_stale_temporaries(folder_of(path),
                                                  commands::update_temporaries(path.filename().string()));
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
