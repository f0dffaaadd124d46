#pragma once

#include <string>
#include <string_view>

#include "shell/scheme.hpp"

namespace leafdock::shell::webview2 {

// A scheme response as the web view's CreateWebResourceResponse takes it: status, reason phrase,
// and every header in one "Name: value" block, lines joined by CR LF.
struct ResponseHead {
    int status = 200;
    std::string reason;
    std::string headers;
};

// The content type comes first, then the handler's headers in their order. A header that would
// break the block (a name that is no token, a line break in a value) is left out.
ResponseHead response_head(const SchemeResponse& response);

// The standard reason phrase of an HTTP status; empty for one without.
std::string_view reason_phrase(int status);

}  // namespace leafdock::shell::webview2
