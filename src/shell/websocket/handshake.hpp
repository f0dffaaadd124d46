#pragma once

// The server's side of a WebSocket opening handshake, free of any toolkit: every backend's
// loopback server reads requests and writes answers with these.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/socket.hpp"

namespace leafdock::shell {

// The SHA-1 digest of some bytes, as the platform computes it.
using Sha1 = std::function<std::array<std::uint8_t, 20>(std::string_view bytes)>;

// An opening handshake the server may upgrade.
struct WebSocketRequest {
    // The request's path and query, as sent.
    std::string target;
    // Empty when the request has no Origin header.
    std::string origin;
    // The Sec-WebSocket-Accept value that proves the answer is to this request.
    std::string accept;
};

// Reads the head of a request: its request line and header lines, each ended by its line end,
// without the empty line after them. Anything but a bodiless HTTP/1.1 GET with a sound version 13
// upgrade is refused with the status to answer it with, as is a head that is no HTTP request.
std::variant<WebSocketRequest, RefuseSocket> read_websocket_request(std::string_view head, const Sha1& sha1);

// Whether `key` is a client's Sec-WebSocket-Key: 16 bytes in Base64.
bool is_websocket_key(std::string_view key);

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string websocket_accept(std::string_view key, const Sha1& sha1);

// The answer that upgrades a connection.
std::string websocket_upgrade_response(std::string_view accept);

// The answer that refuses a handshake and closes the connection.
std::string websocket_refusal_response(int status);

}  // namespace leafdock::shell
