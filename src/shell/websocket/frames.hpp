#pragma once

// WebSocket frames (RFC 6455) as a server reads and writes them, free of any socket: the loopback
// server reads the socket in large pieces and hands them here, so that a payload goes from the
// kernel's buffer to its destination without being gathered into messages first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace leafdock::shell {

enum class WebSocketOpcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// Close codes the server sends.
inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kClosePolicyViolation = 1008;
inline constexpr std::uint16_t kCloseTooBig = 1009;
inline constexpr std::uint16_t kCloseServerError = 1011;

// The head of an unmasked, final frame of `length` payload bytes: 2, 4 or 10 bytes.
struct FrameHead {
    std::array<std::uint8_t, 10> bytes{};
    std::size_t size = 0;
    [[nodiscard]] std::span<const std::uint8_t> view() const { return std::span(bytes).first(size); }
};
FrameHead frame_head(WebSocketOpcode opcode, std::uint64_t length);

// Whole unmasked frames with short payloads: a text message, an answer to a ping.
std::string text_frame(std::string_view text);
std::string pong_frame(std::span<const std::uint8_t> payload);
// A close frame with `code` and `reason`, the reason cut to what a control frame holds.
std::string close_frame(std::uint16_t code, std::string_view reason);

// What a client's frames carry, piece by piece.
class FrameEvents {
public:
    virtual ~FrameEvents() = default;
    // A piece of a text or binary message's payload, already unmasked; `opcode` is the message's
    // own (never continuation). A message may come in any number of pieces.
    virtual void on_data(WebSocketOpcode opcode, std::span<const std::uint8_t> piece, bool message_end) = 0;
    // A whole control frame: close, ping or pong.
    virtual void on_control(WebSocketOpcode opcode, std::span<const std::uint8_t> payload) = 0;
};

// No message a client sends is longer: the page sends its uploads in messages of 1 MiB.
inline constexpr std::uint64_t kMaxMessageBytes = std::uint64_t{16} * 1024 * 1024;

// Reads the frames a client sends, from pieces of any size. Stops at the first fault, which names
// the close code to answer with.
class FrameReader {
public:
    // A reader that takes at most `data_limit` payload bytes of text and binary messages in all: a
    // frame that announces more is a fault before any of its payload is reported.
    explicit FrameReader(std::uint64_t data_limit = std::numeric_limits<std::uint64_t>::max())
        : data_left_(data_limit) {}

    // Unmasks `input` in place and reports what it carries to `events`. Answers false once the
    // stream broke the protocol; then nothing more is read.
    bool feed(std::span<std::uint8_t> input, FrameEvents& events);

    [[nodiscard]] std::uint16_t fault_code() const { return fault_code_; }
    [[nodiscard]] const std::string& fault() const { return fault_; }

private:
    bool fail(std::uint16_t code, std::string text);
    bool take_head(FrameEvents& events);
    void unmask(std::span<std::uint8_t> payload);

    std::array<std::uint8_t, 14> head_{};
    std::size_t head_filled_ = 0;
    // Of the frame being read, once its head is complete.
    bool in_frame_ = false;
    bool final_ = false;
    WebSocketOpcode opcode_ = WebSocketOpcode::continuation;
    std::uint64_t remaining_ = 0;
    std::array<std::uint8_t, 4> mask_{};
    std::size_t mask_at_ = 0;
    std::vector<std::uint8_t> control_;
    // The data message a continuation frame belongs to; continuation when none is open.
    WebSocketOpcode message_ = WebSocketOpcode::continuation;
    // The payload announced so far by the open message's frames, and what the limit still allows.
    std::uint64_t message_bytes_ = 0;
    std::uint64_t data_left_;
    std::uint16_t fault_code_ = 0;
    std::string fault_;
};

}  // namespace leafdock::shell
