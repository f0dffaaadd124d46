#pragma once

#include <string>

#include "shell/rewrite_journal.hpp"

namespace leafdock::shell {

// One rewrite's lines in the journal: noted (appended and synced) before the file they name is made,
// and taken out again when the rewrite is over, whichever way it ended. A journal that cannot be
// written costs only the sweep at the next start: the rewrite goes on.
class RewriteNote {
public:
    RewriteNote();
    RewriteNote(const RewriteNote&) = delete;
    RewriteNote& operator=(const RewriteNote&) = delete;
    RewriteNote(RewriteNote&&) = delete;
    RewriteNote& operator=(RewriteNote&&) = delete;
    ~RewriteNote();

    // A folder where this rewrite is about to make a temporary file.
    void folder(const std::string& path);
    // A .trashinfo this rewrite has just claimed, whose file is yet to follow.
    void trash_info(const std::string& path);

private:
    void add(const char* kind, const std::string& path);

    // "<pid> <start time> <serial> ", which begins each of this rewrite's lines.
    std::string prefix_;
    bool noted_ = false;
};

}  // namespace leafdock::shell
