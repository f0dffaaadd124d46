#include "shell/gtk/loopback_socket.hpp"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <variant>

#include "shell/websocket/handshake.hpp"

namespace leafdock::shell::gtk {

namespace {

// Each read from a socket takes up to this much: WebKit sends an upload as fast as the host takes
// it, and small reads would cost a system call per KiB.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

// Statuses the server answers with itself.
constexpr int kBadRequest = 400;
constexpr int kRequestTimeout = 408;

// A browser's opening handshake is a few hundred bytes.
constexpr std::size_t kMaxHeadBytes = 8192;

// WebKit connects six of a page's sockets at a time, and answering a handshake takes no time:
// more connections than this waiting at once are not the page's, and each holds a descriptor.
constexpr std::size_t kMaxWaiting = 32;

// The clock of the deadlines below ticks once a second while there is any connection. Counting
// ticks rather than time keeps a main loop that was busy elsewhere from closing sockets that were
// only waiting for it.
constexpr guint kTickSeconds = 1;
// A connection must have sent its whole handshake within this many ticks of being accepted.
constexpr int kHandshakeTicks = 5;
// An upgraded socket that moved no byte either way for this many ticks is closed.
constexpr int kIdleTicks = 10;

// After accept() failed for want of descriptors or memory, the listener rests this long instead
// of failing again at once for every connection that waits in the backlog.
constexpr guint kAcceptPauseMillis = 100;
// A flood of connections is taken in portions, between which the main loop serves the page.
constexpr int kAcceptsPerWakeUp = 64;
// GLib's default of 10 would have the kernel turn connections away before the listener got to them.
constexpr int kBacklog = 256;

std::string take_message(GError*& error, const char* fallback) {
    std::string message = error != nullptr ? error->message : fallback;
    g_clear_error(&error);
    return message;
}

// Writes what fits without waiting: the answers here are a few hundred bytes on a fresh socket.
bool send_now(GSocket* socket, std::string_view text) {
    GError* error = nullptr;
    const gssize sent = g_socket_send_with_blocking(socket, text.data(), text.size(), FALSE, nullptr, &error);
    g_clear_error(&error);
    return sent == static_cast<gssize>(text.size());
}

void refuse(GSocket* socket, int status) { send_now(socket, websocket_refusal_response(status)); }

// Bytes the peer acknowledged plus bytes it sent: whether a connection moved at all, whichever
// way its payload goes and whoever's queue holds it.
std::optional<std::uint64_t> bytes_moved(GSocket* socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(g_socket_get_fd(socket), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
        return std::nullopt;
    }
    return info.tcpi_bytes_acked + info.tcpi_bytes_received;
}

std::array<std::uint8_t, 20> sha1(std::string_view bytes) {
    const GChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA1));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    std::array<std::uint8_t, 20> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &length);
    return digest;
}

}  // namespace

LoopbackSocketServer::LoopbackSocketServer(SocketHandler handler)
    : handler_(std::move(handler)), read_buffer_(kReadBytes) {}

LoopbackSocketServer::~LoopbackSocketServer() = default;

Result<std::unique_ptr<LoopbackSocketServer>> LoopbackSocketServer::start(SocketHandler handler) {
    std::unique_ptr<LoopbackSocketServer> self(new LoopbackSocketServer(std::move(handler)));
    GError* error = nullptr;
    self->listener_.reset(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error));
    if (!self->listener_) {
        return make_error(take_message(error, "cannot make a socket"));
    }
    GSocket* listener = self->listener_.get();
    const GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    const GObjectPtr<GSocketAddress> any_port(g_inet_socket_address_new(loopback.get(), 0));
    g_socket_set_blocking(listener, FALSE);
    g_socket_set_listen_backlog(listener, kBacklog);
    if (g_socket_bind(listener, any_port.get(), FALSE, &error) == FALSE || g_socket_listen(listener, &error) == FALSE) {
        return make_error(take_message(error, "cannot listen"));
    }
    const GObjectPtr<GSocketAddress> bound(g_socket_get_local_address(listener, &error));
    if (!bound) {
        return make_error(take_message(error, "the loopback server has no address"));
    }
    self->base_ =
        "ws://127.0.0.1:" + std::to_string(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get())));
    self->accept_connections();
    return self;
}

void LoopbackSocketServer::accept_connections() {
    accepting_.reset(g_socket_create_source(listener_.get(), G_IO_IN, nullptr));
    g_source_set_callback(accepting_.get(), G_SOURCE_FUNC(on_acceptable), this, nullptr);
    g_source_attach(accepting_.get(), nullptr);
}

gboolean LoopbackSocketServer::on_acceptable(GSocket* /*listener*/, GIOCondition /*condition*/, gpointer self) {
    return static_cast<LoopbackSocketServer*>(self)->accept_pending() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool LoopbackSocketServer::accept_pending() {
    for (int accepted = 0; accepted < kAcceptsPerWakeUp; ++accepted) {
        GError* error = nullptr;
        GObjectPtr<GSocket> socket(g_socket_accept(listener_.get(), nullptr, &error));
        if (socket) {
            admit(std::move(socket));
            continue;
        }
        const bool drained = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK) != FALSE;
        g_clear_error(&error);
        if (drained) {
            return true;
        }
        // Out of descriptors or memory, most likely: the connection stays in the backlog, and the
        // listener would wake up for it at once again. It rests instead, then carries on.
        accepting_.reset();
        resuming_.reset(g_timeout_source_new(kAcceptPauseMillis));
        g_source_set_callback(
            resuming_.get(),
            [](gpointer data) -> gboolean {
                auto* server = static_cast<LoopbackSocketServer*>(data);
                server->resuming_.reset();
                server->accept_connections();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(resuming_.get(), nullptr);
        return false;
    }
    return true;
}

void LoopbackSocketServer::admit(GObjectPtr<GSocket> socket) {
    if (waiting_.size() >= kMaxWaiting) {
        return;  // closed as its owner goes
    }
    g_socket_set_option(socket.get(), IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);
    auto waiting = std::make_unique<Waiting>();
    Waiting* raw = waiting.get();
    raw->server = this;
    raw->socket = std::move(socket);
    raw->reader.reset(g_socket_create_source(raw->socket.get(), G_IO_IN, nullptr));
    g_source_set_callback(raw->reader.get(), G_SOURCE_FUNC(on_readable), raw, nullptr);
    g_source_attach(raw->reader.get(), nullptr);
    waiting_.emplace(raw, std::move(waiting));
    keep_time();
}

gboolean LoopbackSocketServer::on_readable(GSocket* /*socket*/, GIOCondition /*condition*/, gpointer waiting) {
    auto* record = static_cast<Waiting*>(waiting);
    return record->server->read_head(*record) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool LoopbackSocketServer::read_head(Waiting& waiting) {
    std::array<char, 4096> buffer{};
    GError* error = nullptr;
    const gssize count =
        g_socket_receive_with_blocking(waiting.socket.get(), buffer.data(), buffer.size(), FALSE, nullptr, &error);
    const bool would_block = count < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK) != FALSE;
    g_clear_error(&error);
    if (would_block) {
        return true;
    }
    if (count <= 0) {
        drop(&waiting);
        return false;
    }
    waiting.head.append(buffer.data(), static_cast<std::size_t>(count));
    const std::size_t end = waiting.head.find("\r\n\r\n");
    if (end == std::string::npos && waiting.head.size() <= kMaxHeadBytes) {
        return true;
    }
    GObjectPtr<GSocket> tcp = std::move(waiting.socket);
    const std::string head = std::move(waiting.head);
    drop(&waiting);
    if (end == std::string::npos || head.size() > end + 4) {
        // Too long for a handshake, or more than one: a client sends nothing after its handshake
        // before the answer, so what came is a body.
        refuse(tcp.get(), kBadRequest);
    } else {
        // The head is read up to its last header line's end, without the empty line.
        answer(std::move(tcp), std::string_view(head).substr(0, end + 2));
    }
    return false;
}

void LoopbackSocketServer::answer(GObjectPtr<GSocket> tcp, std::string_view head) {
    auto reading = read_websocket_request(head, sha1);
    if (const auto* refusal = std::get_if<RefuseSocket>(&reading)) {
        refuse(tcp.get(), refusal->status);
        return;
    }
    const auto& handshake = std::get<WebSocketRequest>(reading);
    SocketPlan plan = handler_(SocketOpened{.target = handshake.target, .origin = handshake.origin});
    if (const auto* refusal = std::get_if<RefuseSocket>(&plan)) {
        refuse(tcp.get(), refusal->status);
        return;
    }
    if (send_now(tcp.get(), websocket_upgrade_response(handshake.accept))) {
        open(std::move(tcp), std::move(plan));
    }
}

void LoopbackSocketServer::open(GObjectPtr<GSocket> tcp, SocketPlan plan) {
    auto socket = std::make_unique<SocketConnection>(std::move(tcp), std::move(plan), read_buffer_,
                                                     [this](SocketConnection* done) { finished(done); });
    SocketConnection* raw = socket.get();
    connections_.emplace(raw, Connection{.socket = std::move(socket)});
    keep_time();
    raw->start();
}

void LoopbackSocketServer::finished(SocketConnection* connection) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) {
        return;
    }
    // The connection is still on the stack that reported its end: it is freed once that is over.
    std::unique_ptr<SocketConnection> record = std::move(it->second.socket);
    connections_.erase(it);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer /*data*/) -> gboolean { return G_SOURCE_REMOVE; }, record.release(),
        [](gpointer data) { std::unique_ptr<SocketConnection>{static_cast<SocketConnection*>(data)}; });
}

void LoopbackSocketServer::drop(Waiting* waiting) { waiting_.erase(waiting); }

void LoopbackSocketServer::keep_time() {
    if (ticking_) {
        return;
    }
    ticking_.reset(g_timeout_source_new_seconds(kTickSeconds));
    g_source_set_callback(
        ticking_.get(),
        [](gpointer self) -> gboolean {
            return static_cast<LoopbackSocketServer*>(self)->tick() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(ticking_.get(), nullptr);
}

bool LoopbackSocketServer::tick() {
    std::vector<Waiting*> late;
    for (auto& [raw, waiting] : waiting_) {
        if (++waiting->ticks >= kHandshakeTicks) {
            late.push_back(raw);
        }
    }
    for (Waiting* waiting : late) {
        refuse(waiting->socket.get(), kRequestTimeout);
        drop(waiting);
    }
    std::vector<SocketConnection*> idle;
    for (auto& [socket, connection] : connections_) {
        const std::optional<std::uint64_t> moved = bytes_moved(socket->tcp());
        if (!moved || *moved != connection.moved) {
            connection.moved = moved.value_or(0);
            connection.idle_ticks = 0;
        } else if (++connection.idle_ticks >= kIdleTicks) {
            idle.push_back(socket);
        }
    }
    for (SocketConnection* socket : idle) {
        socket->abandon();
    }
    if (waiting_.empty() && connections_.empty()) {
        ticking_.reset();
        return false;
    }
    return true;
}

}  // namespace leafdock::shell::gtk
