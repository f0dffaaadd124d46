/*
 * Checks that a table hands out distinct ids for the objects added and gives an object back by its
 * id until the resources service closes it. Closing one id leaves the other in place, and a second
 * close of the same id fails.
 */
#include "bridge/resource_table.hpp"

#include <gtest/gtest.h>

namespace leafdock::bridge {
namespace {

Response close(ResourcesService& service, const char* args) {
    Response answer;
    // Encoded as the dispatcher would, so failures can be compared as JSON text.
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
    EXPECT_EQ(table->get<int>(first), nullptr);
    auto again = close(service, (R"({"rid":)" + std::to_string(first) + "}").c_str());
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(*table->get<int>(second), 8);
    EXPECT_EQ(close(service, R"({"rid":-1})").json,
              R"("invalid args `rid` for command `close`: invalid value: integer `-1`, expected u32")");
}

}  // namespace
}  // namespace leafdock::bridge
