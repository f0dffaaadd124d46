#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

namespace leafdock::bridge {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(Bridge, KeysAreFreshAndLong) {
    auto first = make_invocation_key();
    EXPECT_EQ(first.size(), 64U);
    EXPECT_NE(first, make_invocation_key());
}

TEST(Bridge, OpensOnlyWellFormedCallsWithTheKey) {
    const std::string key(kKey);
    const char* dropped[] = {
        "",
        "not json",
        "[]",
        R"({"id":1,"cmd":"greet","args":{}})",
        R"({"key":"wrong","id":1,"cmd":"greet","args":{}})",
        R"({"key":"0123","id":1,"cmd":"greet"})",
        R"({"key":1,"id":1,"cmd":"greet"})",
    };
    for (const char* message : dropped) {
        EXPECT_FALSE(open_call(message, key).has_value()) << message;
    }
    auto with_key = [&](const std::string& rest) { return R"({"key":")" + key + "\"," + rest + "}"; };
    EXPECT_FALSE(open_call(with_key(R"("id":-1,"cmd":"greet")"), key));
    EXPECT_FALSE(open_call(with_key(R"("id":1,"cmd":5)"), key));
    EXPECT_FALSE(open_call(with_key(R"("cmd":"greet")"), key));

    auto call = open_call(with_key(R"("id":7,"cmd":"greet","args":{"name":"x"})"), key);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 7U);
    EXPECT_EQ(call->command, "greet");
    EXPECT_EQ(call->args, bridge::Json::parse(R"({"name":"x"})"));

    auto bare = open_call(with_key(R"("id":8,"cmd":"select_pdf_folder")"), key);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->args.is_object());
}

TEST(Bridge, AKeyedCallThatCannotBeParsedIsAnsweredNotDropped) {
    const std::string key(kKey);
    // JSON.stringify writes a lone surrogate as an escape that no strict parser takes.
    for (const std::string& message : {
             R"({"key":")" + key + R"(","id":9,"cmd":"greet","args":{"name":"\udfff"}})",
             R"({"key":")" + key + R"(","id":9,"cmd":"greet","args":{"name":"\ud800x"}})",
             R"({"key":")" + key + R"(","id":9,)",
         }) {
        auto answered = open_call(message, key);
        ASSERT_TRUE(answered && answered->unreadable) << message;
        EXPECT_EQ(answered->id, 9U);
        EXPECT_TRUE(answered->unreadable->starts_with("The call could not be read: ")) << *answered->unreadable;
        EXPECT_EQ(answered->unreadable->find("json.exception"), std::string::npos) << *answered->unreadable;
    }
    EXPECT_NE(open_call(R"({"key":")" + key + R"(","id":9,"args":"\udfff"})", key)->unreadable->find("surrogate"),
              std::string::npos);

    // Without the key, or without an id read before the fault, there is nobody to answer.
    for (const std::string& message : {
             std::string(R"({"key":"wrong","id":9,"args":{"name":"\udfff"}})"),
             R"({"key":")" + key + R"(","args":{"name":"\udfff"},"id":9})",
             R"({"key":")" + key + R"(","id":99999999999,"args":"\udfff"})",
             R"({"args":{"key":")" + key + R"(","id":9},"x":"\udfff"})",
             R"({"x":{"key":")" + key + R"("},"id":9,"args":"\udfff"})",
         }) {
        EXPECT_FALSE(open_call(message, key).has_value()) << message;
    }
}

TEST(Bridge, ScriptsCarryTheAnswerAsAStringLiteral) {
    EXPECT_EQ(settle_script(3, {true, R"({"a":"</script>"})"}),
              R"(window.__LEAFDOCK_IPC__.settle(3,true,"{\"a\":\"</script>\"}"))");
    EXPECT_EQ(settle_script(4, {false, R"("Command x not found")"}),
              R"(window.__LEAFDOCK_IPC__.settle(4,false,"\"Command x not found\""))");
    EXPECT_EQ(channel_script(2, 9, R"({"event":"Started"})"),
              R"(window.__LEAFDOCK_IPC__.deliver(2,9,"{\"event\":\"Started\"}"))");
}

TEST(Bridge, InitScriptHoldsKeyAndOrigin) {
    auto script = init_script(kKey, "leafdock://localhost");
    EXPECT_NE(script.find(std::string(kKey)), std::string::npos);
    EXPECT_NE(script.find("\"leafdock://localhost\""), std::string::npos);
    EXPECT_EQ(script.find("{{"), std::string::npos);
}

}  // namespace
}  // namespace leafdock::bridge
