/*
 * Builds the server's outgoing frames and takes a client's incoming ones apart. The reader is a
 * state machine that accepts input cut at any byte: feed collects a head into head_, take_head
 * checks it and sets the state of the frame, and feed then unmasks the payload and passes it on
 * until remaining_ reaches zero. Data payload goes out as pieces of the caller's own buffer, while
 * control payload is gathered in control_ first. message_ outlives single frames, which lets
 * control frames come between the fragments of a message. The first fault ends the stream for
 * good.
 */
#include "shell/websocket/frames.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace leafdock::shell {

namespace {

constexpr std::uint8_t kFinalBit = 0x80;
constexpr std::uint8_t kReservedBits = 0x70;
constexpr std::uint8_t kMaskBit = 0x80;
constexpr std::size_t kMaxControlPayload = 125;

bool is_control(WebSocketOpcode opcode) { return (static_cast<std::uint8_t>(opcode) & 0x8) != 0; }

bool is_known(std::uint8_t opcode) {
    switch (static_cast<WebSocketOpcode>(opcode)) {
        case WebSocketOpcode::continuation:
        case WebSocketOpcode::text:
        case WebSocketOpcode::binary:
        case WebSocketOpcode::close:
        case WebSocketOpcode::ping:
        case WebSocketOpcode::pong:
            return true;
    }
    return false;
}

// The size of a head whose second byte is `second`.
std::size_t head_size(std::uint8_t second) {
    const std::uint8_t length = second & 0x7F;
    // A length of 126 or 127 announces two or eight more length bytes. A second byte of 0xFE thus
    // gives 2 + 2 + 4 = 8; the largest head, 2 + 8 + 4 = 14, just fits head_.
    const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    return 2 + extended + ((second & kMaskBit) != 0 ? 4 : 0);
}

}  // namespace

FrameHead frame_head(WebSocketOpcode opcode, std::uint64_t length) {
    FrameHead head;
    head.bytes[0] = static_cast<std::uint8_t>(kFinalBit | static_cast<std::uint8_t>(opcode));
    // The protocol requires the shortest form that fits, with longer lengths in network byte
    // order: 300 becomes 126, 0x01, 0x2C.
    if (length < 126) {
        head.bytes[1] = static_cast<std::uint8_t>(length);
        head.size = 2;
    } else if (length <= 0xFFFF) {
        head.bytes[1] = 126;
        head.bytes[2] = static_cast<std::uint8_t>(length >> 8);
        head.bytes[3] = static_cast<std::uint8_t>(length);
        head.size = 4;
    } else {
        head.bytes[1] = 127;
        for (int at = 0; at < 8; ++at) {
            head.bytes[2 + at] = static_cast<std::uint8_t>(length >> (56 - 8 * at));
        }
        head.size = 10;
    }
    return head;
}

namespace {

std::string whole_frame(WebSocketOpcode opcode, std::string_view payload) {
    const FrameHead head = frame_head(opcode, payload.size());
    std::string frame(reinterpret_cast<const char*>(head.bytes.data()), head.size);
    frame.append(payload);
    return frame;
}

}  // namespace

// `text` without a UTF-8 sequence cut off at its end: a browser fails a close frame whose reason
// is no valid UTF-8.
std::string_view whole_characters(std::string_view text) {
    std::size_t lead = text.size();
    std::size_t following = 0;
    // Steps back over at most three continuation bytes to the lead byte, whose high bits tell how
    // long its sequence should be. For a text ending in E2 82, following is 1 and length is 3, so
    // both bytes go.
    while (lead > 0 && following < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++following;
    }
    if (lead == 0) {
        return text;
    }
    const auto first = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : 4;
    return following + 1 < length ? text.substr(0, lead - 1) : text;
}

std::string text_frame(std::string_view text) { return whole_frame(WebSocketOpcode::text, text); }

std::string pong_frame(std::span<const std::uint8_t> payload) {
    return whole_frame(WebSocketOpcode::pong,
                       std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

std::string close_frame(std::uint16_t code, std::string_view reason) {
    std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    // The two code bytes count toward the 125, which leaves 123 for the reason; that cut can split
    // a character, so whole_characters runs after it.
    payload.append(whole_characters(reason.substr(0, kMaxControlPayload - payload.size())));
    return whole_frame(WebSocketOpcode::close, payload);
}

bool FrameReader::fail(std::uint16_t code, std::string text) {
    fault_code_ = code;
    fault_ = std::move(text);
    return false;
}

// A hundred MiB pass through here: eight bytes at a time once the mask is back at its start.
void FrameReader::unmask(std::span<std::uint8_t> payload) {
    std::size_t at = 0;
    // mask_at_ carries the mask's position over from the previous piece of the same frame, so this
    // loop runs until the mask starts afresh or the payload ends.
    for (; at < payload.size() && mask_at_ != 0; ++at) {
        payload[at] ^= mask_[mask_at_];
        mask_at_ = (mask_at_ + 1) & 3;
    }
    std::array<std::uint8_t, 8> twice{};
    std::copy(mask_.begin(), mask_.end(), twice.begin());
    std::copy(mask_.begin(), mask_.end(), twice.begin() + 4);
    std::uint64_t word = 0;
    std::memcpy(&word, twice.data(), sizeof word);
    // Eight is a multiple of the mask's four bytes, so mask_at_ stays 0 here and the tail loop can
    // start from it. With 13 bytes and mask_at_ at 3, the loops take 1, 8 and 4 bytes.
    for (; at + sizeof word <= payload.size(); at += sizeof word) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, payload.data() + at, sizeof chunk);
        chunk ^= word;
        std::memcpy(payload.data() + at, &chunk, sizeof chunk);
    }
    for (; at < payload.size(); ++at) {
        payload[at] ^= mask_[mask_at_];
        mask_at_ = (mask_at_ + 1) & 3;
    }
}

bool FrameReader::take_head(FrameEvents& events) {
    const std::uint8_t first = head_[0];
    const std::uint8_t second = head_[1];
    if ((first & kReservedBits) != 0) {
        return fail(kCloseProtocolError, "a frame with reserved bits set");
    }
    const std::uint8_t code = first & 0x0F;
    if (!is_known(code)) {
        return fail(kCloseProtocolError, "a frame of an unknown kind");
    }
    if ((second & kMaskBit) == 0) {
        return fail(kCloseProtocolError, "an unmasked frame from the client");
    }
    opcode_ = static_cast<WebSocketOpcode>(code);
    final_ = (first & kFinalBit) != 0;
    const std::uint8_t short_length = second & 0x7F;
    std::size_t at = 2;
    if (short_length == 126) {
        remaining_ = (std::uint64_t{head_[2]} << 8) | head_[3];
        at = 4;
    } else if (short_length == 127) {
        remaining_ = 0;
        for (int byte = 0; byte < 8; ++byte) {
            remaining_ = (remaining_ << 8) | head_[2 + byte];
        }
        if ((remaining_ >> 63) != 0) {
            return fail(kCloseProtocolError, "a frame longer than any length");
        }
        at = 10;
    } else {
        remaining_ = short_length;
    }
    std::memcpy(mask_.data(), head_.data() + at, mask_.size());
    mask_at_ = 0;
    if (is_control(opcode_)) {
        if (!final_ || remaining_ > kMaxControlPayload) {
            return fail(kCloseProtocolError, "a fragmented or long control frame");
        }
        control_.clear();
    } else if (opcode_ == WebSocketOpcode::continuation) {
        if (message_ == WebSocketOpcode::continuation) {
            return fail(kCloseProtocolError, "a continuation of no message");
        }
    } else {
        if (message_ != WebSocketOpcode::continuation) {
            return fail(kCloseProtocolError, "a new message before the last one ended");
        }
        message_ = opcode_;
        message_bytes_ = 0;
    }
    // Each sum is compared before it is made, so that no announced length can wrap it.
    if (!is_control(opcode_)) {
        // message_bytes_ never exceeds the maximum, so the subtraction cannot go below zero. After
        // a first fragment of 10 MiB, one of 7 MiB fails, since only 6 MiB are left.
        if (remaining_ > kMaxMessageBytes - message_bytes_) {
            return fail(kCloseTooBig, "a message longer than " + std::to_string(kMaxMessageBytes) + " bytes");
        }
        if (remaining_ > data_left_) {
            return fail(kCloseTooBig, "more bytes than announced");
        }
        message_bytes_ += remaining_;
        data_left_ -= remaining_;
    }
    in_frame_ = true;
    // An empty frame has nothing more to wait for.
    if (remaining_ == 0) {
        in_frame_ = false;
        if (is_control(opcode_)) {
            events.on_control(opcode_, {});
        } else {
            // Copied first because a final frame resets message_ and the event still needs the
            // message's kind; the reader's state is settled before the handler runs.
            const WebSocketOpcode message = message_;
            if (final_) {
                message_ = WebSocketOpcode::continuation;
            }
            events.on_data(message, {}, final_);
        }
    }
    return true;
}

bool FrameReader::feed(std::span<std::uint8_t> input, FrameEvents& events) {
    if (fault_code_ != 0) {
        return false;
    }
    while (!input.empty()) {
        if (!in_frame_) {
            // The size of a head is known only from its second byte, so two bytes are wanted first
            // and the rest after: with 0xFE there, wanted goes from 2 to 8.
            const std::size_t wanted = head_filled_ < 2 ? 2 : head_size(head_[1]);
            const std::size_t taken = std::min(wanted - head_filled_, input.size());
            std::memcpy(head_.data() + head_filled_, input.data(), taken);
            head_filled_ += taken;
            input = input.subspan(taken);
            if (head_filled_ < 2 || head_filled_ < head_size(head_[1])) {
                continue;
            }
            head_filled_ = 0;
            if (!take_head(events)) {
                return false;
            }
            continue;
        }
        // The minimum is taken in 64 bits, so a long remaining_ is not truncated where size_t is
        // narrower.
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
        std::span<std::uint8_t> piece = input.first(taken);
        input = input.subspan(taken);
        remaining_ -= taken;
        unmask(piece);
        if (is_control(opcode_)) {
            control_.insert(control_.end(), piece.begin(), piece.end());
            if (remaining_ == 0) {
                in_frame_ = false;
                // The span points into control_, which the next control head clears, so a handler
                // that needs the bytes later has to copy them.
                events.on_control(opcode_, control_);
            }
            continue;
        }
        // A message ends with the last byte of its final frame; pieces before that, and whole
        // fragments, report false.
        const bool ends = remaining_ == 0 && final_;
        const WebSocketOpcode message = message_;
        if (remaining_ == 0) {
            in_frame_ = false;
            if (final_) {
                message_ = WebSocketOpcode::continuation;
            }
        }
        events.on_data(message, piece, ends);
    }
    return true;
}

}  // namespace leafdock::shell
