#include "shell/spool_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/io_error.hpp"
#include "shell/posix/descriptor_bytes.hpp"

namespace leafdock::shell {

namespace {

// /var/tmp lives on disk, where /tmp may be memory.
std::string spool_folder() {
    const char* chosen = std::getenv("TMPDIR");
    if (chosen != nullptr && chosen[0] == '/') {
        return chosen;
    }
    return "/var/tmp";
}

// A file that never has a name; where the file system cannot make one, a named one that loses its
// name at once.
UniqueFd unnamed_file(const std::string& folder) {
    UniqueFd fd(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    std::string name = folder + "/.leafdock-upload-XXXXXX";
    fd = UniqueFd(mkostemp(name.data(), O_CLOEXEC));
    if (fd) {
        unlink(name.c_str());
    }
    return fd;
}

}  // namespace

Result<std::unique_ptr<ByteStore>> make_spool_file() {
    const std::string folder = spool_folder();
    UniqueFd fd = unnamed_file(folder);
    if (!fd && folder != "/tmp") {
        fd = unnamed_file("/tmp");
    }
    if (!fd) {
        Error error = os_error(errno);
        error.message = "cannot make a file for the upload in " + folder + ": " + error.message;
        return error;
    }
    return std::unique_ptr<ByteStore>(std::make_unique<DescriptorBytes>(std::move(fd), 0));
}

}  // namespace leafdock::shell
