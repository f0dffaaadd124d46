#pragma once

#include <string_view>

namespace leafdock::shell {

// Whether a frame of the web view may load `uri` when the host's own origin is `origin`
// ("scheme://host"): the origin itself, object URLs it made, and the empty documents of new frames.
bool navigation_allowed(std::string_view uri, std::string_view origin);

// Whether `uri` belongs to `origin`, as the address of the page that sends a message.
bool is_same_origin(std::string_view uri, std::string_view origin);

}  // namespace leafdock::shell
