#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/glib_owners.hpp"
#include "shell/socket.hpp"
#include "shell/websocket/frames.hpp"

namespace leafdock::shell::gtk {

// One upgraded WebSocket of the loopback server, carrying out its plan: sending a source's bytes as
// the socket takes them, or storing what arrives as it arrives. It reads the socket in large pieces
// into a buffer the server shares among its connections, unmasks the payload in place and hands it
// on, so that an upload is never gathered in memory. Main thread only.
class SocketConnection : FrameEvents {
public:
    // `read_buffer` outlives the connection; `on_finished` is called once, when the connection is
    // over, and may destroy it.
    SocketConnection(GObjectPtr<GSocket> tcp, SocketPlan plan, std::span<std::uint8_t> read_buffer,
                     std::function<void(SocketConnection*)> on_finished);
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;
    SocketConnection(SocketConnection&&) = delete;
    SocketConnection& operator=(SocketConnection&&) = delete;
    ~SocketConnection() override = default;

    // Starts the plan: a sending socket sends, a receiving one listens.
    void start();

    [[nodiscard]] GSocket* tcp() const { return tcp_.get(); }
    // Ends the connection as the server gives up on it: nothing moved for too long.
    void abandon();

private:
    static gboolean on_readable(GSocket* socket, GIOCondition condition, gpointer self);
    static gboolean on_writable(GSocket* socket, GIOCondition condition, gpointer self);

    // Each answers whether the connection lives on.
    bool read_some();
    bool write_some();
    bool refill();

    void on_data(WebSocketOpcode opcode, std::span<const std::uint8_t> piece, bool message_end) override;
    void on_control(WebSocketOpcode opcode, std::span<const std::uint8_t> payload) override;

    // Hands a whole upload on, and sends its token or closes with the reason it was refused.
    void answer_upload(ReceiveBytes& receiving);
    void queue(std::string_view frame);
    // Sends a close frame and stops taking data; the connection ends once the peer has had it.
    void close_with(std::uint16_t code, std::string_view reason);
    void finish();
    void want_writable();

    GObjectPtr<GSocket> tcp_;
    SocketPlan plan_;
    std::span<std::uint8_t> read_buffer_;
    std::function<void(SocketConnection*)> on_finished_;
    FrameReader reader_;

    // What is queued for the socket, and how much of it went out already.
    std::vector<std::uint8_t> pending_;
    std::size_t pending_at_ = 0;
    // How far a sending plan has read its source; how much a receiving plan has stored.
    std::uint64_t moved_ = 0;
    bool close_sent_ = false;
    bool finished_ = false;

    // Declared last, so that they are taken off the main loop before the socket goes.
    GSourcePtr reading_;
    GSourcePtr writing_;
};

}  // namespace leafdock::shell::gtk
