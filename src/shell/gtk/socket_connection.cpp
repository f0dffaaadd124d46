#include "shell/gtk/socket_connection.hpp"

#include <algorithm>
#include <variant>

namespace leafdock::shell::gtk {

namespace {

// The page's uploads come in messages of this size, and downloads go out in them: measured the
// fastest both ways in this web view, and small enough that no process holds much of a payload.
constexpr std::size_t kSendPieceBytes = std::size_t{1} << 20;

// Reads per wake-up, so that one busy socket does not keep the main loop from the others.
constexpr int kReadsPerWakeUp = 4;

// The page sends exactly what it announced for an upload, and nothing but control frames otherwise.
std::uint64_t data_limit(const SocketPlan& plan) {
    const auto* receiving = std::get_if<ReceiveBytes>(&plan);
    return receiving != nullptr ? receiving->expect : 0;
}

}  // namespace

SocketConnection::SocketConnection(GObjectPtr<GSocket> tcp, SocketPlan plan, std::span<std::uint8_t> read_buffer,
                                   std::function<void(SocketConnection*)> on_finished)
    : tcp_(std::move(tcp)),
      plan_(std::move(plan)),
      read_buffer_(read_buffer),
      on_finished_(std::move(on_finished)),
      reader_(data_limit(plan_)) {}

void SocketConnection::start() {
    reading_.reset(
        g_socket_create_source(tcp_.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr));
    g_source_set_callback(reading_.get(), G_SOURCE_FUNC(on_readable), this, nullptr);
    g_source_attach(reading_.get(), nullptr);
    if (const auto* sending = std::get_if<SendBytes>(&plan_)) {
        queue(text_frame(std::to_string(sending->source->size())));
    } else if (auto* receiving = std::get_if<ReceiveBytes>(&plan_); receiving != nullptr && receiving->expect == 0) {
        answer_upload(*receiving);
    }
    write_some();
}

void SocketConnection::abandon() { finish(); }

gboolean SocketConnection::on_readable(GSocket* /*socket*/, GIOCondition /*condition*/, gpointer self) {
    return static_cast<SocketConnection*>(self)->read_some() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean SocketConnection::on_writable(GSocket* /*socket*/, GIOCondition /*condition*/, gpointer self) {
    auto* connection = static_cast<SocketConnection*>(self);
    if (!connection->write_some()) {
        return G_SOURCE_REMOVE;
    }
    // Once everything queued is out, the source has been taken off already.
    return connection->writing_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool SocketConnection::read_some() {
    for (int read = 0; read < kReadsPerWakeUp && !finished_; ++read) {
        GError* error = nullptr;
        const gssize count = g_socket_receive_with_blocking(tcp_.get(), reinterpret_cast<gchar*>(read_buffer_.data()),
                                                            read_buffer_.size(), FALSE, nullptr, &error);
        const bool would_block = count < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK) != FALSE;
        g_clear_error(&error);
        if (would_block) {
            return true;
        }
        if (count <= 0) {
            // The peer went: an upload it broke off is dropped with its store.
            finish();
            return false;
        }
        if (close_sent_) {
            continue;  // what the peer sent before it saw the close frame
        }
        if (!reader_.feed(read_buffer_.first(static_cast<std::size_t>(count)), *this)) {
            close_with(reader_.fault_code(), reader_.fault());
        }
        if (pending_at_ < pending_.size() && !writing_) {
            write_some();
        }
    }
    return !finished_;
}

void SocketConnection::want_writable() {
    if (writing_) {
        return;
    }
    writing_.reset(g_socket_create_source(tcp_.get(), G_IO_OUT, nullptr));
    g_source_set_callback(writing_.get(), G_SOURCE_FUNC(on_writable), this, nullptr);
    g_source_attach(writing_.get(), nullptr);
}

bool SocketConnection::write_some() {
    for (;;) {
        if (pending_at_ == pending_.size()) {
            pending_.clear();
            pending_at_ = 0;
            refill();
            if (pending_.empty()) {
                writing_.reset();
                if (close_sent_) {
                    // The peer answers the close frame and then closes, which read_some sees.
                    g_socket_shutdown(tcp_.get(), FALSE, TRUE, nullptr);
                }
                return true;
            }
        }
        GError* error = nullptr;
        const gssize sent =
            g_socket_send_with_blocking(tcp_.get(), reinterpret_cast<const gchar*>(pending_.data() + pending_at_),
                                        pending_.size() - pending_at_, FALSE, nullptr, &error);
        const bool would_block = sent < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK) != FALSE;
        g_clear_error(&error);
        if (would_block) {
            want_writable();
            return true;
        }
        if (sent <= 0) {
            finish();
            return false;
        }
        pending_at_ += static_cast<std::size_t>(sent);
    }
}

// The next piece of a sending plan, read from its source straight behind its frame's head.
bool SocketConnection::refill() {
    auto* sending = std::get_if<SendBytes>(&plan_);
    if (sending == nullptr || close_sent_ || moved_ >= sending->source->size()) {
        return false;
    }
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kSendPieceBytes, sending->source->size() - moved_));
    const FrameHead head = frame_head(WebSocketOpcode::binary, length);
    pending_.resize(head.size + length);
    std::copy(head.view().begin(), head.view().end(), pending_.begin());
    auto filled = sending->source->read_at(moved_, std::span(pending_).subspan(head.size));
    if (!filled || *filled != length) {
        pending_.clear();
        close_with(kCloseServerError, filled ? "the file changed while it was read" : filled.error().message);
        return false;
    }
    moved_ += length;
    if (moved_ == sending->source->size()) {
        // All of it is queued: the file need not stay open until the page closes.
        sending->source.reset();
        plan_ = RefuseSocket{};
    }
    return true;
}

void SocketConnection::on_data(WebSocketOpcode opcode, std::span<const std::uint8_t> piece, bool /*message_end*/) {
    if (close_sent_) {
        return;
    }
    auto* receiving = std::get_if<ReceiveBytes>(&plan_);
    if (receiving == nullptr || !receiving->store || opcode != WebSocketOpcode::binary ||
        piece.size() > receiving->expect - moved_) {
        close_with(kClosePolicyViolation, "other bytes than announced");
        return;
    }
    if (!piece.empty()) {
        if (auto stored = receiving->store->append(piece); !stored) {
            close_with(kCloseServerError, stored.error().message);
            return;
        }
        moved_ += piece.size();
    }
    if (moved_ == receiving->expect) {
        answer_upload(*receiving);
    }
}

void SocketConnection::answer_upload(ReceiveBytes& receiving) {
    auto token = receiving.on_received(std::move(receiving.store));
    if (token) {
        queue(text_frame(*token));
    } else {
        close_with(kClosePolicyViolation, token.error().message);
    }
}

void SocketConnection::on_control(WebSocketOpcode opcode, std::span<const std::uint8_t> payload) {
    if (opcode == WebSocketOpcode::ping && !close_sent_) {
        queue(pong_frame(payload));
    } else if (opcode == WebSocketOpcode::close && !close_sent_) {
        close_with(kCloseNormal, "");
    }
}

void SocketConnection::queue(std::string_view frame) {
    if (pending_at_ == pending_.size()) {
        pending_.clear();
        pending_at_ = 0;
    }
    pending_.insert(pending_.end(), frame.begin(), frame.end());
}

void SocketConnection::close_with(std::uint16_t code, std::string_view reason) {
    if (close_sent_) {
        return;
    }
    queue(close_frame(code, reason));
    close_sent_ = true;
    // A store with part of an upload, or a source not yet sent, is let go now.
    plan_ = RefuseSocket{};
}

void SocketConnection::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    plan_ = RefuseSocket{};
    reading_.reset();
    writing_.reset();
    on_finished_(this);
}

}  // namespace leafdock::shell::gtk
