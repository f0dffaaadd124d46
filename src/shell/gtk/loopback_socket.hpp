#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/gtk/glib_owners.hpp"
#include "shell/gtk/socket_connection.hpp"
#include "shell/socket.hpp"

namespace leafdock::shell::gtk {

// The loopback WebSocket server behind Platform::serve_loopback_socket. It accepts connections and
// answers their opening handshakes itself, so that it reads nothing but the headers of a request
// it has not planned for, bounds how long and how many connections may wait for their answer, and
// keeps accepting after the process ran out of descriptors. The sockets it upgrades are served by
// SocketConnection, which reads them in large pieces.
class LoopbackSocketServer {
public:
    LoopbackSocketServer(const LoopbackSocketServer&) = delete;
    LoopbackSocketServer& operator=(const LoopbackSocketServer&) = delete;
    LoopbackSocketServer(LoopbackSocketServer&&) = delete;
    LoopbackSocketServer& operator=(LoopbackSocketServer&&) = delete;
    ~LoopbackSocketServer();

    // Listens on an ephemeral port of 127.0.0.1.
    static Result<std::unique_ptr<LoopbackSocketServer>> start(SocketHandler handler);

    // "ws://127.0.0.1:<port>"
    [[nodiscard]] const std::string& base() const { return base_; }

private:
    // A connection whose opening handshake has not been answered yet.
    struct Waiting {
        LoopbackSocketServer* server = nullptr;
        GObjectPtr<GSocket> socket;
        std::string head;
        int ticks = 0;
        // Declared last, so that it is taken off the main loop before the socket goes.
        GSourcePtr reader;
    };

    struct Connection {
        std::unique_ptr<SocketConnection> socket;
        std::uint64_t moved = 0;
        int idle_ticks = 0;
    };

    explicit LoopbackSocketServer(SocketHandler handler);

    static gboolean on_acceptable(GSocket* listener, GIOCondition condition, gpointer self);
    static gboolean on_readable(GSocket* socket, GIOCondition condition, gpointer waiting);

    void accept_connections();
    bool accept_pending();
    void admit(GObjectPtr<GSocket> socket);
    bool read_head(Waiting& waiting);
    void answer(GObjectPtr<GSocket> tcp, std::string_view head);
    void open(GObjectPtr<GSocket> tcp, SocketPlan plan);
    void finished(SocketConnection* connection);
    void drop(Waiting* waiting);
    void keep_time();
    bool tick();

    std::string base_;
    SocketHandler handler_;
    GObjectPtr<GSocket> listener_;
    // Every connection reads into this one buffer and is done with it before the next reads.
    std::vector<std::uint8_t> read_buffer_;
    GSourcePtr accepting_;
    GSourcePtr resuming_;
    GSourcePtr ticking_;
    std::map<Waiting*, std::unique_ptr<Waiting>> waiting_;
    std::map<SocketConnection*, Connection> connections_;
};

}  // namespace leafdock::shell::gtk
