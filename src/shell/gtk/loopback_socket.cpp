#include "shell/gtk/loopback_socket.hpp"

#include <algorithm>
#include <new>

namespace leafdock::shell::gtk {

namespace {

// Messages of a few MiB keep WebKit's processes working in parallel without any of them
// holding a second copy of the whole payload.
constexpr std::size_t kChunkBytes = std::size_t{4} * 1024 * 1024;

bool reserve(std::vector<std::uint8_t>& bytes, std::size_t length) {
    try {
        bytes.reserve(length);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

LoopbackSocketServer::~LoopbackSocketServer() {
    for (auto& [socket, connection] : connections_) {
        g_signal_handlers_disconnect_by_data(socket, connection.get());
    }
    if (server_) {
        soup_server_disconnect(server_.get());
    }
}

Result<std::unique_ptr<LoopbackSocketServer>> LoopbackSocketServer::start(SocketHandler handler) {
    std::unique_ptr<LoopbackSocketServer> self(new LoopbackSocketServer(std::move(handler)));
    self->server_.reset(soup_server_new(nullptr, nullptr));
    // PDF content hardly compresses: deflating it would only cost time at both ends.
    soup_server_remove_websocket_extension(self->server_.get(), SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
    soup_server_add_websocket_handler(self->server_.get(), nullptr, nullptr, nullptr, on_socket, self.get(), nullptr);
    GError* error = nullptr;
    if (soup_server_listen_local(self->server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error) == FALSE) {
        std::string message = error != nullptr ? error->message : "cannot listen";
        g_clear_error(&error);
        return make_error(message);
    }
    GSList* uris = soup_server_get_uris(self->server_.get());
    if (uris == nullptr) {
        return make_error("the loopback server has no address");
    }
    self->base_ = "ws://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return self;
}

void LoopbackSocketServer::on_socket(SoupServer* /*server*/, SoupServerMessage* message, const char* /*path*/,
                                     SoupWebsocketConnection* socket, gpointer self) {
    static_cast<LoopbackSocketServer*>(self)->open(message, socket);
}

void LoopbackSocketServer::open(SoupServerMessage* message, SoupWebsocketConnection* socket) {
    GUri* uri = soup_server_message_get_uri(message);
    SocketOpened opened;
    opened.target = g_uri_get_path(uri);
    if (const char* query = g_uri_get_query(uri)) {
        opened.target.append("?").append(query);
    }
    const char* origin = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
    opened.origin = origin != nullptr ? origin : "";

    auto connection = std::make_unique<Connection>();
    connection->server = this;
    connection->socket = ref_object(socket);
    connection->plan = handler_(opened);
    Connection* raw = connection.get();
    g_signal_connect(socket, "closed", G_CALLBACK(on_closed), raw);
    connections_.emplace(socket, std::move(connection));

    SocketPlan& plan = raw->plan;
    switch (plan.kind) {
        case SocketPlan::Kind::refuse:
            soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, nullptr);
            return;
        case SocketPlan::Kind::send: {
            soup_websocket_connection_send_text(socket, std::to_string(plan.bytes.size()).c_str());
            for (std::size_t at = 0; at < plan.bytes.size(); at += kChunkBytes) {
                const std::size_t length = std::min(kChunkBytes, plan.bytes.size() - at);
                soup_websocket_connection_send_binary(socket, plan.bytes.data() + at, length);
            }
            // libsoup copied every chunk into its queue; the page closes once it has them all.
            plan.bytes = {};
            return;
        }
        case SocketPlan::Kind::receive:
            soup_websocket_connection_set_max_incoming_payload_size(socket, kChunkBytes);
            // A length no memory can hold is refused here, not thrown through libsoup's callback.
            if (plan.expect > raw->received.max_size() || !reserve(raw->received, plan.expect)) {
                soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_TOO_BIG, nullptr);
                return;
            }
            g_signal_connect(socket, "message", G_CALLBACK(on_message), raw);
            if (plan.expect == 0) {
                soup_websocket_connection_send_text(socket, plan.on_received({}).c_str());
            }
            return;
    }
}

void LoopbackSocketServer::on_message(SoupWebsocketConnection* socket, gint type, GBytes* message,
                                      gpointer connection) {
    auto* self = static_cast<Connection*>(connection);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(message, &size));
    const std::size_t expect = self->plan.expect;
    if (type != SOUP_WEBSOCKET_DATA_BINARY || self->received.size() + size > expect ||
        self->received.size() == expect) {
        soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, nullptr);
        return;
    }
    self->received.insert(self->received.end(), data, data + size);
    if (self->received.size() == expect) {
        const std::string answer = self->plan.on_received(std::move(self->received));
        self->received = {};
        soup_websocket_connection_send_text(socket, answer.c_str());
    }
}

void LoopbackSocketServer::on_closed(SoupWebsocketConnection* socket, gpointer connection) {
    g_signal_handlers_disconnect_by_data(socket, connection);
    auto& connections = static_cast<Connection*>(connection)->server->connections_;
    auto it = connections.find(socket);
    if (it == connections.end()) {
        return;
    }
    // The record holds the last reference to `socket`, which is still emitting this signal: it
    // is freed once the emission is over.
    std::unique_ptr<Connection> record = std::move(it->second);
    connections.erase(it);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer /*data*/) -> gboolean { return G_SOURCE_REMOVE; }, record.release(),
        [](gpointer data) { std::unique_ptr<Connection>{static_cast<Connection*>(data)}; });
}

}  // namespace leafdock::shell::gtk
