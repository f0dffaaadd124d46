#pragma once

// The loopback byte channel: what the host does with each WebSocket the page opens.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace leafdock::shell {

// A WebSocket the page opened to the host's loopback byte channel: the address's path and query,
// and the Origin that the web view put into the handshake.
struct SocketOpened {
    std::string target;
    std::string origin;
};

// Refuse the socket's handshake with this HTTP status.
struct RefuseSocket {
    int status = 403;
};

// Send `bytes` (their length as a text message, then binary messages) and let the page close.
struct SendBytes {
    std::vector<std::uint8_t> bytes;
};

// Receive exactly `expect` bytes in binary messages, hand them to `on_received` and send its text
// answer back.
struct ReceiveBytes {
    std::size_t expect = 0;
    std::function<std::string(std::vector<std::uint8_t>)> on_received;
};

// What the host does with one socket.
using SocketPlan = std::variant<RefuseSocket, SendBytes, ReceiveBytes>;

using SocketHandler = std::function<SocketPlan(const SocketOpened&)>;

}  // namespace leafdock::shell
