#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace leafdock::permissions {

using commands::PageKind;

struct Grant {
    std::string_view operation;
    std::string_view window_pattern;
};

// Every service operation the page of the main window may call, fixed at build time.
std::span<const Grant> granted_operations();

// Glob match on window labels: '*' any run, '?' any one character, everything else literal.
bool label_matches(std::string_view pattern, std::string_view label);

// True when a service operation may run for a page of that kind in the window with that label.
bool allows(std::string_view operation, std::string_view window_label, PageKind page_kind);

}  // namespace leafdock::permissions
