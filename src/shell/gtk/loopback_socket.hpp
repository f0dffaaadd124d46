#pragma once

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace leafdock::shell::gtk {

// The loopback WebSocket server behind Platform::serve_loopback_socket, on libsoup.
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
    struct Connection {
        LoopbackSocketServer* server = nullptr;
        GObjectPtr<SoupWebsocketConnection> socket;
        SocketPlan plan;
        std::vector<std::uint8_t> received;
    };

    explicit LoopbackSocketServer(SocketHandler handler) : handler_(std::move(handler)) {}

    static void on_socket(SoupServer* server, SoupServerMessage* message, const char* path,
                          SoupWebsocketConnection* socket, gpointer self);
    static void on_message(SoupWebsocketConnection* socket, gint type, GBytes* message, gpointer connection);
    static void on_closed(SoupWebsocketConnection* socket, gpointer connection);

    void open(SoupServerMessage* message, SoupWebsocketConnection* socket);

    std::string base_;
    SocketHandler handler_;
    GObjectPtr<SoupServer> server_;
    std::map<SoupWebsocketConnection*, std::unique_ptr<Connection>> connections_;
};

}  // namespace leafdock::shell::gtk
