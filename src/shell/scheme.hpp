#pragma once

// Requests of the page to the host's own URL scheme, and their answers.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace leafdock::shell {

struct SchemeRequest {
    std::string uri;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    // Reads the body, once. Only a handler that has decided the request is one it takes a body
    // for calls it: the web engine's own body reader is not safe for every body a page can post.
    std::function<std::vector<std::uint8_t>()> read_body;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Takes the request by value so that a large body moves on instead of being copied.
using SchemeHandler = std::function<SchemeResponse(SchemeRequest request)>;

}  // namespace leafdock::shell
