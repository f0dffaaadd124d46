#pragma once

// The platform layer: everything the host needs from the desktop and the web view, one header per
// concept. One implementation per platform lives in a folder beside these headers.

#include "shell/dialogs.hpp"   // IWYU pragma: export
#include "shell/platform.hpp"  // IWYU pragma: export
#include "shell/process.hpp"   // IWYU pragma: export
#include "shell/scheme.hpp"    // IWYU pragma: export
#include "shell/socket.hpp"    // IWYU pragma: export
#include "shell/window.hpp"    // IWYU pragma: export
