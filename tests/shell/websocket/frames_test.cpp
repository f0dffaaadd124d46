/*
 * Feeds hand-built client frames to a FrameReader and compares what it reports, then checks the
 * bytes of the frames written in the other direction. client_frame and announcing build the input,
 * join strings frames together, and read_in_pieces passes the stream to a reader while Recorded
 * collects the callbacks. Every case gets a fresh reader, because a fault ends reading for good
 * and the data limit counts across messages.
 */
#include "shell/websocket/frames.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace leafdock::shell {
namespace {

using ByteList = std::vector<std::uint8_t>;

// Four different bytes, so a payload unmasked from the wrong position in the mask comes out
// changed.
constexpr std::array<std::uint8_t, 4> kMask = {0x37, 0xfa, 0x21, 0x3d};

// A client's frame: masked, with the length in the shortest form unless `long_form`.
ByteList client_frame(std::uint8_t first, const ByteList& payload, bool masked = true) {
    ByteList frame{first};
    const std::uint8_t mask_bit = masked ? 0x80 : 0;
    // Lengths up to 125 fit in the second byte itself; 126 and 127 there announce a length of two
    // or eight bytes. A payload of 200 gives 126, 0x00, 0xC8 before the mask bit is added.
    if (payload.size() < 126) {
        frame.push_back(static_cast<std::uint8_t>(mask_bit | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.insert(frame.end(),
                     {static_cast<std::uint8_t>(mask_bit | 126), static_cast<std::uint8_t>(payload.size() >> 8),
                      static_cast<std::uint8_t>(payload.size())});
    } else {
        frame.push_back(static_cast<std::uint8_t>(mask_bit | 127));
        // Highest byte first: the shift runs from 56 down to 0, so 70,000, or 0x11170, ends in 01
        // 11 70.
        for (int at = 0; at < 8; ++at) {
            frame.push_back(static_cast<std::uint8_t>(std::uint64_t{payload.size()} >> (56 - 8 * at)));
        }
    }
    if (masked) {
        frame.insert(frame.end(), kMask.begin(), kMask.end());
    }
    // The mask index starts at zero in each frame, even when the frame continues a message.
    for (std::size_t at = 0; at < payload.size(); ++at) {
        frame.push_back(masked ? static_cast<std::uint8_t>(payload[at] ^ kMask[at % 4]) : payload[at]);
    }
    return frame;
}

// Gives 3, 10, 17 and so on, modulo 256. A value comes back only after 256 bytes, so bytes lost,
// doubled or swapped by the reader show up in a comparison.
ByteList counting(std::size_t length) {
    ByteList bytes(length);
    for (std::size_t at = 0; at < length; ++at) {
        bytes[at] = static_cast<std::uint8_t>(at * 7 + 3);
    }
    return bytes;
}

ByteList join(std::initializer_list<ByteList> parts) {
    ByteList all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Writes down what the reader reports: each message's kind, payload and end, and control frames.
struct Recorded : FrameEvents {
    std::vector<std::string> log;
    // Not cleared between messages, so the sizes in the log are running totals: after a message of
    // 5 bytes, one of 200 + 70,000 is logged as 70205.
    ByteList data;
    void on_data(WebSocketOpcode opcode, std::span<const std::uint8_t> piece, bool message_end) override {
        data.insert(data.end(), piece.begin(), piece.end());
        // Logging only at the end of a message keeps the log the same however many pieces the
        // payload arrives in.
        if (message_end) {
            log.push_back((opcode == WebSocketOpcode::binary ? "binary " : "text ") + std::to_string(data.size()));
        }
    }
    void on_control(WebSocketOpcode opcode, std::span<const std::uint8_t> payload) override {
        log.push_back("control " + std::to_string(static_cast<int>(opcode)) + " " + std::to_string(payload.size()));
    }
};

// Feeds `stream` in pieces of `piece` bytes, as the socket may hand it over.
Recorded read_in_pieces(ByteList stream, std::size_t piece, FrameReader& reader) {
    // The stream is this function's own copy, so the caller can feed the same bytes again with
    // another piece size. The reader belongs to the caller, who asks it for the fault afterwards.
    Recorded recorded;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t length = std::min(piece, stream.size() - at);
        if (!reader.feed(std::span(stream).subspan(at, length), recorded)) {
            break;
        }
    }
    return recorded;
}

TEST(WebSocketFrames, ReadsMessagesWhateverPiecesTheStreamComesIn) {
    const ByteList big = counting(70'000);
    // In the first byte 0x80 marks the last fragment and the low four bits the kind: 0x02 opens a
    // binary message that the 0x80 frame continues and ends. Payloads of 5, 200 and 70,000 bytes
    // cover all three length forms.
    const ByteList stream =
        join({client_frame(0x82, counting(5)), client_frame(0x89, {1, 2}), client_frame(0x02, counting(200)),
              client_frame(0x80, big), client_frame(0x82, {}), client_frame(0x88, {0x03, 0xe8})});
    // One byte at a time splits every head, length and mask; the whole stream at once puts several
    // frames into a single feed.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{13}, std::size_t{4096}, stream.size()}) {
        FrameReader reader;
        const Recorded recorded = read_in_pieces(stream, piece, reader);
        EXPECT_EQ(reader.fault_code(), 0) << piece;
        // The empty message still reports its end, which repeats the total of 70205.
        EXPECT_EQ(recorded.log,
                  (std::vector<std::string>{"binary 5", "control 9 2", "binary 70205", "binary 70205", "control 8 2"}))
            << piece;
        EXPECT_EQ(recorded.data, join({counting(5), counting(200), big})) << piece;
    }
}

TEST(WebSocketFrames, RefusesWhatBreaksTheProtocol) {
    const struct {
        const char* name;
        ByteList stream;
    } cases[] = {
        {"unmasked", client_frame(0x82, {1}, false)},
        {"reserved bit", client_frame(0xC2, {1})},
        {"unknown kind", client_frame(0x83, {1})},
        {"continuation of nothing", client_frame(0x80, {1})},
        {"new message inside one", join({client_frame(0x02, {1}), client_frame(0x82, {2})})},
        {"long control frame", client_frame(0x89, counting(126))},
        {"fragmented control frame", client_frame(0x09, {1})},
        {"length with its top bit", ByteList{0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
    };
    // The unfinished 0x02 frame is what makes the following 0x82 wrong, and 126 is one byte over
    // what a control frame may carry. A length with its top bit set is a protocol error, not
    // merely too big.
    for (const auto& c : cases) {
        FrameReader reader;
        Recorded recorded = read_in_pieces(c.stream, c.stream.size(), reader);
        EXPECT_EQ(reader.fault_code(), kCloseProtocolError) << c.name;
        EXPECT_FALSE(reader.fault().empty()) << c.name;
        // Nothing more is read after a fault.
        ByteList more = client_frame(0x82, {9});
        EXPECT_FALSE(reader.feed(more, recorded)) << c.name;
    }
}

// The head of a masked client frame announcing `length` bytes in the 8-byte form, and `payload`.
ByteList announcing(std::uint8_t first, std::uint64_t length, const ByteList& payload) {
    // The announced length is independent of the payload, so a huge frame can be tested with a few
    // bytes behind its head.
    ByteList frame{first, 0x80 | 127};
    for (int at = 0; at < 8; ++at) {
        frame.push_back(static_cast<std::uint8_t>(length >> (56 - 8 * at)));
    }
    frame.insert(frame.end(), kMask.begin(), kMask.end());
    for (std::size_t at = 0; at < payload.size(); ++at) {
        frame.push_back(static_cast<std::uint8_t>(payload[at] ^ kMask[at % 4]));
    }
    return frame;
}

TEST(WebSocketFrames, ClosesOnALengthPastTheLimitsBeforeReportingAnyOfItsBytes) {
    constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
    // The limit given to the reader; reported is how many payload bytes reach on_data before the
    // refusal.
    const struct {
        const char* name;
        std::uint64_t data_limit;
        ByteList stream;
        std::size_t reported;
    } cases[] = {
        {"2^62 + 16 bytes for an upload of 16", 16, announcing(0x82, (std::uint64_t{1} << 62) + 16, counting(16)), 0},
        {"2^62 + 16 bytes without a limit", kUnlimited, announcing(0x82, (std::uint64_t{1} << 62) + 16, counting(16)),
         0},
        {"2^63 - 1 bytes", kUnlimited, announcing(0x82, kUnlimited >> 1, counting(4)), 0},
        {"a message just past the longest", kUnlimited, announcing(0x82, kMaxMessageBytes + 1, counting(4)), 0},
        {"fragments adding up past the limit", 10,
         join({client_frame(0x02, counting(6)), client_frame(0x80, counting(6))}), 6},
        {"a second message past the limit", 10,
         join({client_frame(0x82, counting(6)), client_frame(0x82, counting(6))}), 6},
    };
    // Cut to 32 bits, 2^62 + 16 would be 16 and pass the limit of 16, so the full length has to be
    // compared. With a limit of 10, the first 6 bytes are reported and the next frame, making 12,
    // is refused from its head.
    for (const auto& c : cases) {
        FrameReader reader(c.data_limit);
        const Recorded recorded = read_in_pieces(c.stream, c.stream.size(), reader);
        EXPECT_EQ(reader.fault_code(), kCloseTooBig) << c.name;
        EXPECT_EQ(recorded.data.size(), c.reported) << c.name;
    }
    // Up to the limit, all is taken.
    FrameReader reader(12);
    // The limit is inclusive: 6 + 6 is exactly 12.
    const Recorded recorded =
        read_in_pieces(join({client_frame(0x02, counting(6)), client_frame(0x80, counting(6))}), 5, reader);
    EXPECT_EQ(reader.fault_code(), 0);
    EXPECT_EQ(recorded.log, std::vector<std::string>{"binary 12"});
}

TEST(WebSocketFrames, WritesHeadsInTheShortestForm) {
    const struct {
        std::uint64_t length;
        ByteList head;
    } cases[] = {
        {0, {0x82, 0}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0, 126}},
        {65535, {0x82, 126, 0xFF, 0xFF}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
        {std::uint64_t{5} << 30, {0x82, 127, 0, 0, 0, 1, 0x40, 0, 0, 0}},
    };
    // 125 and 126, then 65535 and 65536, lie on either side of a change of form. 5 << 30 needs
    // more than 32 bits, which puts a 1 in the fourth length byte. These heads carry no mask bit.
    for (const auto& c : cases) {
        const FrameHead head = frame_head(WebSocketOpcode::binary, c.length);
        EXPECT_EQ(ByteList(head.view().begin(), head.view().end()), c.head) << c.length;
    }
    // The literal is split because a hex escape takes every hex digit that follows, so 42 would
    // become part of \x02.
    EXPECT_EQ(text_frame("42"), std::string("\x81\x02"
                                            "42"));
}

TEST(WebSocketFrames, ACloseReasonIsCutToAControlFrameOnACharacterBoundary) {
    // The code takes 2 of the 125 payload bytes and leaves 123 for the reason. Byte 123 is the
    // first half of an é, so the cut falls back to 122 and the payload is 124 bytes, 0x7C.
    const std::string reason = std::string(122, 'a') + "\xC3\xA9\xC3\xA9";
    const std::string frame = close_frame(kCloseServerError, reason);
    ASSERT_LE(frame.size(), 2U + 125U);
    EXPECT_EQ(frame.substr(0, 4), std::string("\x88\x7C\x03\xF3", 4));
    EXPECT_EQ(frame.substr(4), std::string(122, 'a'));
    // Here 121 letters and one é fill the 123 bytes exactly, so that whole character stays.
    const std::string whole = std::string(121, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9";
    EXPECT_EQ(close_frame(kCloseServerError, whole).substr(4), std::string(121, 'a') + "\xC3\xA9");
    // With no reason the payload is just the two bytes of the code, 0x03E8 for 1000.
    EXPECT_EQ(close_frame(kCloseNormal, ""), std::string("\x88\x02\x03\xE8", 4));
}

}  // namespace
}  // namespace leafdock::shell
