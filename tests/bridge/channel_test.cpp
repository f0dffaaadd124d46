/*
 * Checks how a page's callback reference is turned into an outgoing channel. Text such as
 * __CHANNEL__:42 is parsed into an id, and a channel decoded from command arguments passes that
 * id, a running index and the message as JSON text to the sender it was given.
 */
#include "bridge/channel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace leafdock::bridge {
namespace {

TEST(Channels, AreNamedByTheirCallbackId) {
    // The prefix must match exactly, case included, and the rest must be plain digits that fit 32
    // bits: 99999999999 is above 4294967295 and gives no id.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"__CHANNEL__:0", 0U},
        {"__CHANNEL__:42", 42U},
        {"__CHANNEL__:", std::nullopt},
        {"__CHANNEL__:4x", std::nullopt},
        {"__CHANNEL__:-1", std::nullopt},
        {"__channel__:1", std::nullopt},
        {"__CHANNEL__:99999999999", std::nullopt},
    };
    for (const auto& [text, id] : cases) {
        EXPECT_EQ(parse_channel_id(text), id) << text;
    }
    std::vector<std::pair<std::uint64_t, std::string>> sent;
    auto channel = decode_channel(Json::parse(R"({"onEvent":"__CHANNEL__:5"})"), "download", "onEvent",
                                  [&](std::uint32_t id, std::uint64_t index, const std::string& message) {
                                      EXPECT_EQ(id, 5U);
                                      sent.emplace_back(index, message);
                                  });
    ASSERT_TRUE(channel.ok());
    (*channel)->send(Json{{"event", "Started"}});
    (*channel)->send(Json{{"event", "Finished"}});
    EXPECT_EQ(sent, (std::vector<std::pair<std::uint64_t, std::string>>{{0, R"({"event":"Started"})"},
                                                                        {1, R"({"event":"Finished"})"}}));
}

}  // namespace
}  // namespace leafdock::bridge
