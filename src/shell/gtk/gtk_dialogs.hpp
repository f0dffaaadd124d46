/*
 * Declares the factory for the dialogs built on GTK's choosers.
 */
#pragma once

#include <memory>

#include "shell/dialogs.hpp"

namespace leafdock::shell::gtk {

std::unique_ptr<Dialogs> make_gtk_dialogs();

}  // namespace leafdock::shell::gtk
