#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_source.hpp"
#include "common/result.hpp"
#include "shell/temporary_name.hpp"

namespace leafdock::shell {

// How a file is replaced. The new content goes to a temporary file beside the target (named by
// `temporaries`), is synced and renamed over the target, so that a failure or a crash leaves the
// old or the new content whole, never a mix. The existing file's permission bits are kept.
struct ReplaceOptions {
    TemporaryPattern temporaries;
    // A user's document: the write goes through symbolic links to the file they name (a dangling
    // link creates its target); owner, extended attributes and ACL are kept; a file with other hard
    // links is refused, as the rename would leave them with the old content; the file replaced is
    // kept in the trash, where its volume has one (Linux: a second name in the volume's trash, no
    // copy; Windows: the Recycle Bin, which it enters just before the new file takes its place); what an
    // earlier writer killed midway left is swept first; and where the folder refuses a new file or the
    // rename, or the new file would lock the old one's owner out, the file itself being writable, it
    // is rewritten in place as before, without the crash safety (Linux: its previous version is then
    // kept as a copy in the trash). Otherwise the path itself is replaced and nothing else is attempted.
    bool document = false;
};

ReplaceOptions document_replace();

// Replaces (or, for a document, creates) the file at `path` with `bytes`, read in pieces. A refusal by the folder
// or the file comes back with ErrorKind::access_denied; anything but a regular file is refused.
Result<void> atomic_replace(const std::string& path, ByteSource& bytes, const ReplaceOptions& options);
Result<void> atomic_replace(const std::string& path, std::span<const std::uint8_t> bytes,
                            const ReplaceOptions& options);

// Long enough for a writer to take hold of a temporary file it has just created.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

// Removes from `folder` what a killed writer left: the entries that `pattern` names which are
// regular files with a single link, that no writer still holds (POSIX: locked, and this user's files
// that no other process has open; Windows: open) and
// that nobody has written for `min_age`. Never follows a link and never opens anything but a regular
// file. Answers how many it removed; an entry it cannot examine, take or remove is left alone.
Result<std::size_t> remove_stale_temporaries(const std::string& folder, const TemporaryPattern& pattern,
                                             std::chrono::seconds min_age = kStaleTemporaryAge);

}  // namespace leafdock::shell
