#pragma once

// The native dialogs.

#include <optional>
#include <string>

#include "common/pinned.hpp"

namespace leafdock::shell {

struct SaveDialogOptions {
    std::string proposed_name;
    std::string filter_label;
    std::string filter_pattern;
    std::string default_extension;
};

// Blocking native dialogs; nullopt when the user chose nothing.
class Dialogs : Pinned {
public:
    virtual ~Dialogs() = default;

    virtual std::optional<std::string> pick_folder() = 0;
    virtual std::optional<std::string> pick_save_path(const SaveDialogOptions& options) = 0;
};

}  // namespace leafdock::shell
