#pragma once

// The loopback byte channel: what the host does with each WebSocket the page opens.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "common/byte_source.hpp"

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

// Send the bytes of `source` (their length as a text message, then binary messages, read from the
// source as the socket takes them) and let the page close.
struct SendBytes {
    std::unique_ptr<ByteSource> source;
};

// Receive exactly `expect` bytes in binary messages into `store` as they arrive, then hand the
// store to `on_received` and send its text answer back, or close with its error. A socket that
// breaks off first, or a store that fails, drops the store with what it had.
struct ReceiveBytes {
    std::uint64_t expect = 0;
    std::unique_ptr<ByteStore> store;
    std::function<Result<std::string>(std::unique_ptr<ByteStore>)> on_received;
};

// What the host does with one socket.
using SocketPlan = std::variant<RefuseSocket, SendBytes, ReceiveBytes>;

using SocketHandler = std::function<SocketPlan(const SocketOpened&)>;

}  // namespace leafdock::shell
