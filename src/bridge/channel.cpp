/*
 * Turns the text by which a page names one of its callbacks into a Channel: decode_channel reads
 * the string argument, parse_channel_id extracts the id, and the caller's sink is attached to it.
 */
#include "bridge/channel.hpp"

#include <charconv>

namespace leafdock::bridge {

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
}

std::optional<std::uint32_t> parse_channel_id(std::string_view text) {
    if (!text.starts_with(kChannelPrefix)) {
        return std::nullopt;
    }
    text.remove_prefix(kChannelPrefix.size());
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The number must fill the rest of the text: "__CHANNEL__:7x" parses as 7 but leaves `end` at
    // the x, and 4294967296 sets `ec` because it overflows 32 bits.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return id;
}

Result<std::shared_ptr<Channel>> decode_channel(const Json& args, std::string_view command, std::string_view key,
                                                const Channel::Sink& sink) {
    auto text = decode_string(args, command, key);
    if (!text) {
        return text.error();
    }
    auto id = parse_channel_id(*text);
    if (!id) {
        return make_error(invalid_args_text(key, command,
                                            "invalid value: string " + to_json_text(Json(*text)) +
                                                ", expected a string starting with " + std::string(kChannelPrefix)));
    }
    // Each decode makes a new Channel whose message index starts at 0.
    return std::make_shared<Channel>(*id, sink);
}

}  // namespace leafdock::bridge
