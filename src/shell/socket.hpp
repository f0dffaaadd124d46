#pragma once

// The loopback byte channel: what the host does with each WebSocket the page opens.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace leafdock::shell {

// A WebSocket the page opened to the host's loopback byte channel: the address's path and query,
// and the Origin that the web view put into the handshake.
struct SocketOpened {
    std::string target;
    std::string origin;
};

// What the host does with one socket: refuse its handshake with the HTTP status `refusal`; send
// `bytes` (their length as a text message, then binary messages) and let the page close; or
// receive exactly `expect` bytes in binary messages, hand them to `on_received` and send its text
// answer back.
struct SocketPlan {
    enum class Kind { refuse, send, receive };
    Kind kind = Kind::refuse;
    int refusal = 403;
    std::vector<std::uint8_t> bytes;
    std::size_t expect = 0;
    std::function<std::string(std::vector<std::uint8_t>)> on_received;
};

using SocketHandler = std::function<SocketPlan(const SocketOpened&)>;

}  // namespace leafdock::shell
