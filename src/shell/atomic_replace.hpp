#pragma once

#include <cstdint>
#include <span>
#include <string>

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
    // links is refused, as the rename would leave them with the old content; what an earlier writer
    // killed midway left is swept first; and where the folder refuses a new file but the file itself
    // is writable, it is rewritten in place as before, without the crash safety. Otherwise the path
    // itself is replaced and nothing else is attempted.
    bool document = false;
};

ReplaceOptions document_replace();

// Replaces (or, for a document, creates) the file at `path` with `bytes`. A refusal by the folder
// or the file comes back with ErrorKind::access_denied; anything but a regular file is refused.
Result<void> atomic_replace(const std::string& path, std::span<const std::uint8_t> bytes,
                            const ReplaceOptions& options);

}  // namespace leafdock::shell
