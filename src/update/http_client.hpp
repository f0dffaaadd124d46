#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace leafdock::update {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ProxyChoice {
    std::string proxy;     // empty: connect directly
    std::string no_proxy;  // curl's list of hosts that bypass the proxy
    friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};

using EnvironmentLookup = std::function<const char*(const char* name)>;

// The proxy for a URL of `scheme` from the environment, lower case before upper case. Chosen here
// rather than by libcurl, which ignores upper-case HTTP_PROXY: that guard is for CGI programs, where
// a request header "Proxy:" arrives as HTTP_PROXY; a desktop host has no such header to fear.
ProxyChoice proxy_from_environment(std::string_view scheme, const EnvironmentLookup& lookup);

struct HttpRequest {
    std::string url;
    Headers headers;
    std::optional<std::chrono::milliseconds> timeout;
    // Set: every request goes through it; unset: the environment's proxy variables decide.
    std::optional<std::string> proxy;
    bool allow_plain_http = false;
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    long max_redirects = 10;
    std::size_t max_body_bytes = std::size_t{1} << 20;
    // Test builds trust their own authority through this; the product never sets it.
    std::optional<std::string> extra_ca_file;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Blocking: call it off the main thread. A stop request aborts the transfer within about a second.
Result<HttpResponse> http_get(const HttpRequest& request, std::stop_token stop = {});

// The URL parser's verdict on a URL, with its message on failure.
Result<void> check_url(const std::string& url);

}  // namespace leafdock::update
