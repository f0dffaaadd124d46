#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/io_error.hpp"
#include "shell/atomic_replace.hpp"
#include "shell/posix/descriptor_writes.hpp"
#include "shell/posix/extended_attributes.hpp"
#include "shell/posix/rewrite_journal.hpp"
#include "shell/posix/temporary_file.hpp"
#include "shell/posix/trash_folder.hpp"
#include "shell/posix/unique_fd.hpp"

namespace leafdock::shell {

namespace {

constexpr int kMaxLinkHops = 40;

std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

Result<std::string> read_link(const std::string& path, std::size_t size_hint) {
    std::string target(size_hint + 1, '\0');
    for (;;) {
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return os_error(errno);
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Writing in place wrote through symbolic links; replacing the link itself by a file would cut
// the user's link. Follows the chain of the last component to the file that really gets written,
// which may not exist yet (a dangling link creates its target).
Result<std::string> final_target(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat own {};
        if (lstat(path.c_str(), &own) != 0) {
            if (errno == ENOENT) {
                return path;
            }
            return os_error(errno);
        }
        if (!S_ISLNK(own.st_mode)) {
            return path;
        }
        auto link = read_link(path, static_cast<std::size_t>(own.st_size));
        if (!link) {
            return link.error();
        }
        path = link->starts_with('/') ? *link : folder_of(path) + "/" + *link;
    }
    return os_error(ELOOP);
}

// A spooled upload is copied over in pieces of this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

Result<void> write_to(int fd, ByteSource& bytes) {
    return for_each_piece(bytes, kPieceBytes,
                          [fd](std::span<const std::uint8_t> piece) { return write_all(fd, piece); });
}

// A rename gives the path a new file; the file's other names would go on showing the old content.
// Writing in place would keep them together, but a crash midway would leave a cut document.
Error separates_links(const std::string& path, nlink_t links) {
    return make_error(path + " has " + std::to_string(links) +
                      " hard links; Leafdock will not overwrite it, as the other links would keep the old content");
}

// Codes with which the folder, not the disk or the file, turns down a new file or a rename: no
// write permission, a sticky folder whose target belongs to someone else, an immutable folder.
bool folder_refused(int code) { return code == EACCES || code == EPERM || code == EROFS; }

// Before writes went through a temporary file and a rename, a writable file in a folder the user may
// not change was simply rewritten in place, and users rely on that. There it still is, without the
// crash safety: a crash midway leaves a cut file. The descriptor written is the one already checked
// to be a regular file, so nothing swapped in under the name since then gets emptied.
Result<void> write_in_place(UniqueFd file, ByteSource& bytes) {
    if (ftruncate(file.get(), 0) != 0) {
        return os_error(errno);
    }
    if (auto written = write_to(file.get(), bytes); !written) {
        return written;
    }
    if (fsync(file.get()) != 0 || file.close() != 0) {
        return os_error(errno);
    }
    return {};
}

// Only the owner of a sticky folder, or of the file, or a privileged user may rename over a file
// there. Privilege is taken to be root's: where that guess is wrong, the refused rename still
// falls back to writing in place.
bool sticky_folder_refuses_rename(const struct stat& folder, const struct stat& file, uid_t writer) {
    return (folder.st_mode & S_ISVTX) != 0 && file.st_uid != writer && folder.st_uid != writer && writer != 0;
}

// The file about to be replaced, opened for writing: opening it refuses exactly what writing in
// place would have refused (a read-only or immutable file, a folder), which a rename alone would not
// ask the file at all.
struct OldFile {
    bool exists = false;
    // Its second name in its volume's trash, where a writer stopped before its rename left one.
    std::optional<TrashEntry> in_trash;
    UniqueFd fd;
    struct stat info {};
};

Result<OldFile> open_old_document(const std::string& path, const std::string& target) {
    // A FIFO without a reader or a device would refuse the probe with its own, puzzling text.
    struct stat named {};
    if (stat(target.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        return not_regular_file(path);
    }
    OldFile old;
    old.fd = UniqueFd(open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!old.fd) {
        if (errno == ENOENT) {
            return OldFile{};
        }
        return os_error(errno);
    }
    old.exists = true;
    if (fstat(old.fd.get(), &old.info) != 0) {
        return os_error(errno);
    }
    if (!S_ISREG(old.info.st_mode)) {
        return not_regular_file(path);
    }
    if (old.info.st_nlink > 1) {
        if (old.info.st_nlink == 2) {
            old.in_trash = linked_in_trash(target, old.info);
        }
        if (!old.in_trash) {
            return separates_links(path, old.info.st_nlink);
        }
    }
    return old;
}

// A program is replaced where it stands; it must be there already.
Result<OldFile> look_at_old_program(const std::string& path) {
    OldFile old;
    if (stat(path.c_str(), &old.info) != 0) {
        return os_error(errno);
    }
    old.exists = true;
    if (!S_ISREG(old.info.st_mode)) {
        return not_regular_file(path);
    }
    return old;
}

// Writing in place changes the very file that a second name in the trash would keep, so the version
// it replaces is kept as a copy of its own, where the trash takes one; a second name a stopped writer
// left there goes first, as it would become the live file. Without a copy the file is still
// rewritten, as it always was.
Result<void> write_in_place_keeping_a_copy(const std::string& target, OldFile old, ByteSource& bytes,
                                           RewriteNote& note) {
    if (old.in_trash) {
        remove_from_trash(*old.in_trash);
    }
    UniqueFd reader(open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    struct stat read_info {};
    if (reader && fstat(reader.get(), &read_info) == 0 && read_info.st_dev == old.info.st_dev &&
        read_info.st_ino == old.info.st_ino) {
        static_cast<void>(copy_into_trash(target, old.info, reader.get(), &note));
    }
    return write_in_place(std::move(old.fd), bytes);
}

// Whether a new file of `fresh`'s owner and group, with the old file's mode, leaves the old file's
// owner what they had: it keeps the owner or the group, or its owner had no right that everyone lacks.
bool owner_keeps_access(const struct stat& old, const struct stat& fresh) {
    if (fresh.st_uid == old.st_uid || fresh.st_gid == old.st_gid) {
        return true;
    }
    const mode_t owner = (old.st_mode >> 6U) & 07U;
    const mode_t others = old.st_mode & 07U;
    return (owner & ~others) == 0;
}

// The new file's mode, owner and attributes, before and after its content goes in. Answers false
// where the new file would lock its old owner out.
Result<bool> take_over_mode(const TemporaryFile& temporary, const OldFile& old, bool document) {
    if (document && fchown(temporary.fd(), old.info.st_uid, old.info.st_gid) != 0) {
        // Giving the file back to its owner needs privileges; without them it is the writer's, as it
        // would be had the writer created it, but the group stays where the writer is one of its members.
        static_cast<void>(fchown(temporary.fd(), static_cast<uid_t>(-1), old.info.st_gid));
        struct stat fresh {};
        if (fstat(temporary.fd(), &fresh) != 0) {
            return os_error(errno);
        }
        if (!owner_keeps_access(old.info, fresh)) {
            return false;
        }
    }
    if (fchmod(temporary.fd(), old.info.st_mode & 07777) != 0) {
        return os_error(errno);
    }
    return true;
}

}  // namespace

ReplaceOptions document_replace() { return ReplaceOptions{.temporaries = document_temporaries(), .document = true}; }

Result<void> atomic_replace(const std::string& path, std::span<const std::uint8_t> bytes,
                            const ReplaceOptions& options) {
    BorrowedBytes source(bytes);
    return atomic_replace(path, source, options);
}

Result<void> atomic_replace(const std::string& path, ByteSource& bytes, const ReplaceOptions& options) {
    LEAFDOCK_TRY(const std::string target, options.document ? final_target(path) : Result<std::string>(path));
    LEAFDOCK_TRY(OldFile old, options.document ? open_old_document(path, target) : look_at_old_program(path));
    const bool in_place_allowed = options.document && old.exists;

    const std::string folder = folder_of(target);
    // Names, for the next start, the folders where this rewrite leaves files until it is done.
    RewriteNote note;
    if (options.document) {
        note.folder(folder);
        // What an earlier writer killed midway left here; a failure to sweep is no reason not to save.
        static_cast<void>(remove_stale_temporaries(folder, options.temporaries));
    }
    if (struct stat folder_info{}; in_place_allowed && stat(folder.c_str(), &folder_info) == 0 &&
                                   sticky_folder_refuses_rename(folder_info, old.info, geteuid())) {
        return write_in_place_keeping_a_copy(target, std::move(old), bytes, note);
    }
    TemporaryFile temporary;
    // A new file's 0666 lets the umask decide, as for any new file; an existing one's mode is copied.
    if (const int refused = temporary.create_in(folder, options.temporaries, old.exists ? 0600 : 0666); refused != 0) {
        if (in_place_allowed && folder_refused(refused)) {
            return write_in_place_keeping_a_copy(target, std::move(old), bytes, note);
        }
        return os_error(refused);
    }
    if (old.exists) {
        LEAFDOCK_TRY(const bool access_kept, take_over_mode(temporary, old, options.document));
        // Writing in place keeps owner and group as they are, and the file itself takes the writer's
        // write, as it did before writes went through a temporary file.
        if (!access_kept) {
            temporary.discard();
            return write_in_place_keeping_a_copy(target, std::move(old), bytes, note);
        }
    }
    LEAFDOCK_TRY_VOID(write_to(temporary.fd(), bytes));
    // After the content, since writing a file takes away its capability attribute.
    if (in_place_allowed) {
        LEAFDOCK_TRY_VOID(copy_extended_attributes(old.fd.get(), temporary.fd(), path));
    }
    if (fsync(temporary.fd()) != 0 || temporary.close() != 0) {
        return os_error(errno);
    }
    // The old document stays in its volume's trash under a second name, from where the user can put
    // it back. Linked before the rename, so that a stop at any point loses neither version.
    std::optional<TrashEntry> kept;
    if (options.document && old.exists && !old.in_trash) {
        kept = link_into_trash(target, old.info, &note);
    }
    if (rename(temporary.path().c_str(), target.c_str()) != 0) {
        const int refused = errno;
        // The second name would otherwise be the file rewritten below, or a name the user never asked for.
        if (kept) {
            remove_from_trash(*kept);
        }
        if (in_place_allowed && folder_refused(refused)) {
            temporary.discard();
            return write_in_place_keeping_a_copy(target, std::move(old), bytes, note);
        }
        return os_error(refused);
    }
    temporary.keep();
    sync_folder(folder);
    return {};
}

}  // namespace leafdock::shell
