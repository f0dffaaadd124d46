/*
 * Checks two things that are referred to by number: resources kept in a table until they are
 * closed, and channels that pass messages to a callback. Closing goes through ResourcesService
 * with JSON arguments, so the encoded answer is tested, while the table is read directly to see
 * the effect.
 */
#include "commands/resource_table.hpp"

#include <gtest/gtest.h>

namespace leafdock::commands {
namespace {

// The callback writes to a local variable, so this relies on the service answering before call
// returns.
Response close(ResourcesService& service, const char* args) {
    Response answer;
    service.call("close", Json::parse(args), {},
                 [&](const Result<Json>& outcome) { answer = Dispatcher::encode(outcome); });
    return answer;
}

TEST(Resources, AreHeldUntilClosedOnce) {
    auto table = std::make_shared<ResourceTable>();
    const auto first = table->add(std::make_shared<int>(7));
    const auto second = table->add(std::make_shared<int>(8));
    EXPECT_NE(first, second);
    EXPECT_EQ(*table->get<int>(first), 7);

    ResourcesService service(table);
    EXPECT_TRUE(close(service, (R"({"rid":)" + std::to_string(first) + "}").c_str()).ok);
    // A closed id yields a null pointer, closing it again is an error, and the other resource
    // stays usable.
    EXPECT_EQ(table->get<int>(first), nullptr);
    auto again = close(service, (R"({"rid":)" + std::to_string(first) + "}").c_str());
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(*table->get<int>(second), 8);
    EXPECT_EQ(close(service, R"({"rid":-1})").json,
              R"("invalid args `rid` for command `close`: invalid value: integer `-1`, expected u32")");
}

TEST(Channels, AreNamedByTheirCallbackId) {
    // After the exact, case-sensitive prefix there must be digits up to the end, and the number
    // must fit 32 bits: 99999999999 is above 4294967295 and gives no id.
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
    // Declared before the channel, whose callback refers to it, so that it outlives the channel.
    std::vector<std::pair<std::uint64_t, std::string>> sent;
    auto channel = decode_channel(Json::parse(R"({"onEvent":"__CHANNEL__:5"})"), "download", "onEvent",
                                  [&](std::uint32_t id, std::uint64_t index, const std::string& message) {
                                      EXPECT_EQ(id, 5U);
                                      sent.emplace_back(index, message);
                                  });
    ASSERT_TRUE(channel.ok());
    (*channel)->send(Json{{"event", "Started"}});
    (*channel)->send(Json{{"event", "Finished"}});
    // The index counts messages from 0 in the order they are sent and is separate from the
    // channel's id, which stays 5.
    EXPECT_EQ(sent, (std::vector<std::pair<std::uint64_t, std::string>>{{0, R"({"event":"Started"})"},
                                                                        {1, R"({"event":"Finished"})"}}));
}

}  // namespace
}  // namespace leafdock::commands
