#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"

namespace leafdock::permissions {

using bridge::PageKind;

struct Grant {
    std::string operation;
    std::string_view window_pattern;
};

// Every service operation the page of the main window may call: the operations of the host's own
// services, from their tables, and the shell's listed ones. Made once, on first use.
std::span<const Grant> granted_operations();

// Glob match on window labels: '*' any run, '?' any one character, everything else literal.
bool label_matches(std::string_view pattern, std::string_view label);

// True when a service operation may run for a page of that kind in the window with that label.
bool allows(std::string_view operation, std::string_view window_label, PageKind page_kind);

}  // namespace leafdock::permissions
