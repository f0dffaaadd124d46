#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// A transfer fails once it has moved fewer than `bytes_per_second` for all of `duration`.
struct LowSpeedLimit {
    long bytes_per_second = 0;
    std::chrono::seconds duration{};
    friend bool operator==(const LowSpeedLimit&, const LowSpeedLimit&) = default;
};

struct HttpRequest {
    std::string url;
    Headers headers;
    // The whole request, connection and redirects included; unset: no limit.
    std::optional<std::chrono::milliseconds> timeout;
    // Name lookup, TCP, proxy tunnel and TLS handshake; unset: libcurl's own five minutes.
    std::optional<std::chrono::milliseconds> connect_timeout;
    // Unset: a transfer may go as slowly as it likes.
    std::optional<LowSpeedLimit> low_speed;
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

// Hears of a download as it arrives: the expected length just before the first piece (unset when
// the response does not say), then the size of every piece. Called on the downloading thread.
struct DownloadObserver {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t piece_bytes)> progress;
};

// Blocking: call it off the main thread. A stop request aborts the transfer within about a second.
Result<HttpResponse> http_get(const HttpRequest& request, std::stop_token stop = {});

// The whole body of a GET in memory, announced piece by piece. A status outside 200 to 299 fails
// before any piece is announced.
Result<std::string> http_download(const HttpRequest& request, const DownloadObserver& observer,
                                  std::stop_token stop = {});

// A Content-Length value as a number: decimal digits after an optional "+", at most 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The URL parser's verdict on a URL, with its message on failure.
Result<void> check_url(const std::string& url);

}  // namespace leafdock::update
