#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.hpp"

namespace leafdock::bridge {

// The page passes a channel as the text "__CHANNEL__:" followed by its callback id.
std::optional<std::uint32_t> parse_channel_id(std::string_view text);

// Delivers messages to one page channel. Each message carries the next index so the page can
// restore the order in which they were sent, whatever thread sent them.
class Channel {
public:
    using Sink = std::function<void(std::uint32_t id, std::uint64_t index, std::string message_json)>;

    Channel(std::uint32_t id, Sink sink) : id_(id), sink_(std::move(sink)) {}

    [[nodiscard]] std::uint32_t id() const { return id_; }
    void send(const Json& message) { sink_(id_, next_index_++, to_json_text(message)); }

private:
    std::uint32_t id_;
    Sink sink_;
    std::atomic<std::uint64_t> next_index_{0};
};

Result<std::shared_ptr<Channel>> decode_channel(const Json& args, std::string_view command, std::string_view key,
                                                const Channel::Sink& sink);

}  // namespace leafdock::bridge
