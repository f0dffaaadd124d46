#include "shell/posix/extended_attributes.hpp"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/io_error.hpp"

namespace leafdock::shell {

namespace {

constexpr std::string_view kAccessControlList = "system.posix_acl_access";

// A file system without extended attributes has none to lose.
bool unsupported(int code) { return code == ENOTSUP || code == ENOSYS; }

struct Bytes {
    std::vector<char> bytes;
    int error = 0;  // the system's error code, when reading failed
};

// Asks for the size, then for the bytes; the bytes may have grown in between, and then it asks again.
template <typename Read>
Bytes read_sized(const Read& read) {
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            return {.bytes = {}, .error = errno};
        }
        std::vector<char> bytes(static_cast<std::size_t>(size));
        const ssize_t taken = read(bytes.data(), bytes.size());
        if (taken >= 0) {
            bytes.resize(static_cast<std::size_t>(taken));
            return {.bytes = std::move(bytes), .error = 0};
        }
        if (errno != ERANGE) {
            return {.bytes = {}, .error = errno};
        }
    }
}

Error not_kept(const std::string& path, std::string_view name, const Error& why) {
    const std::string what = name == kAccessControlList ? std::string("its access control list")
                                                        : "its extended attribute " + std::string(name);
    return make_error(path + " was not overwritten: " + what + " could not be copied (" + why.message + ")");
}

}  // namespace

// security.* belongs to the security modules: a new file gets its label (SELinux, Smack) from the
// policy, which may refuse the old label to an unprivileged writer, and security.capability needs
// CAP_SETFCAP and means nothing on a document. trusted.* is visible and writable only with
// CAP_SYS_ADMIN, so an unprivileged writer never sees it to begin with. Neither is a reason to
// refuse the user's save; both are copied where the writer may set them.
AttributeCare care_for_attribute(std::string_view name) {
    return name.starts_with("security.") || name.starts_with("trusted.") ? AttributeCare::BestEffort
                                                                         : AttributeCare::Required;
}

Result<void> copy_extended_attributes(int from, int to, const std::string& path) {
    const Bytes names = read_sized([from](char* into, std::size_t size) { return flistxattr(from, into, size); });
    if (unsupported(names.error)) {
        return {};
    }
    if (names.error != 0) {
        return make_error(path + " was not overwritten: its extended attributes could not be read (" +
                          os_error(names.error).message + ")");
    }
    // The list is a run of NUL-terminated names.
    for (std::size_t start = 0; start < names.bytes.size();) {
        const char* at = names.bytes.data() + start;
        const std::string name(at, strnlen(at, names.bytes.size() - start));
        start += name.size() + 1;
        const bool required = care_for_attribute(name) == AttributeCare::Required;
        const Bytes value = read_sized(
            [from, &name](char* into, std::size_t size) { return fgetxattr(from, name.c_str(), into, size); });
        if (value.error == ENODATA) {
            continue;  // removed since the list was read
        }
        int failed = value.error;
        if (failed == 0 && fsetxattr(to, name.c_str(), value.bytes.data(), value.bytes.size(), 0) != 0) {
            failed = errno;
        }
        if (failed != 0 && required) {
            return not_kept(path, name, os_error(failed));
        }
    }
    return {};
}

}  // namespace leafdock::shell
