/*
 * Sends calls through a dispatcher that holds one command and one service, and checks who gets an
 * answer and in what form. A plugin: name passes the permission check before its service is looked
 * up; a plain name runs a registered command if the page is local. Each outcome comes back as a
 * Response whose json is either the result or the failure text encoded as a JSON string.
 */
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include "commands/file_commands.hpp"
#include "host/permissions.hpp"

namespace leafdock::bridge {
namespace {

class RecordingService final : public Service {
public:
    void call(std::string_view operation, const Json& args, const CallContext& /*context*/, Answer answer) override {
        calls.emplace_back(operation);
        answer(Json{{"echo", args}});
    }
    std::vector<std::string> calls;
};

class DispatcherTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the command may capture this and count its
    // runs in greet_runs, although that field is declared after the dispatcher.
    DispatcherTest()
        : dispatcher([](std::string_view operation, const CallContext& context) {
              return permissions::allows(operation, context.window_label, context.page_kind);
          }) {
        dispatcher.add_service("updater", updater);
        dispatcher.add_command("greet", [this](const Args& args) -> Result<Json> {
            ++greet_runs;
            auto name = args.string("name");
            if (!name) {
                return name.error();
            }
            return Json(commands::greeting(*name));
        });
    }

    Response call(std::string_view name, const char* args, PageKind kind = PageKind::local,
                  std::string label = "main") {
        CallContext context{std::move(label), kind, {}};
        Response answer;
        int answers = 0;
        // The callback writes to locals by reference, so it must run before dispatch returns; the
        // count catches a call answered twice or not at all.
        dispatcher.dispatch(name, Json::parse(args), context, [&](Response response) {
            answer = std::move(response);
            ++answers;
        });
        EXPECT_EQ(answers, 1) << name;
        return answer;
    }

    std::shared_ptr<RecordingService> updater = std::make_shared<RecordingService>();
    Dispatcher dispatcher;
    int greet_runs = 0;
};

TEST_F(DispatcherTest, AnswersCommandsAndEncodesFailuresAsJsonStrings) {
    auto hello = call("greet", R"({"name":"Ann","ignored":true})");
    EXPECT_TRUE(hello.ok);
    EXPECT_EQ(hello.json, Json(commands::greeting("Ann")).dump());

    // Command names are case-sensitive, so Greet is not greet.
    auto missing = call("Greet", "{}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.json, R"("Command Greet not found")");

    auto bad = call("greet", R"({"name":null})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.json, R"("invalid args `name` for command `greet`: invalid type: null, expected a string")");
}

TEST_F(DispatcherTest, ChecksServiceOperationsAgainstThePermissionSet) {
    struct Case {
        const char* name;
        PageKind kind;
        const char* label;
        const char* refusal;  // nullptr: reaches the service
    };
    // No window or nosuch service is registered, yet those rows get the refusal and not "not
    // found": permission is decided first, so the answer does not tell a refused page which
    // services exist.
    const Case cases[] = {
        {"plugin:updater|check", PageKind::local, "main", nullptr},
        {"plugin:updater|download_and_install", PageKind::local, "main", nullptr},
        {"plugin:window|close", PageKind::local, "main", "Command plugin:window|close not allowed by ACL"},
        {"plugin:nosuch|thing", PageKind::local, "main", "Command plugin:nosuch|thing not allowed by ACL"},
        {"plugin:", PageKind::local, "main", "Command plugin: not allowed by ACL"},
        {"plugin:updater|check", PageKind::remote, "main", "Command plugin:updater|check not allowed by ACL"},
        {"plugin:updater|check", PageKind::local, "other", "Command plugin:updater|check not allowed by ACL"},
    };
    for (const auto& c : cases) {
        // The service is shared by the rows, so calls left by one row would spoil the next count.
        updater->calls.clear();
        auto response = call(c.name, "{}", c.kind, c.label);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(response.ok) << c.name;
            EXPECT_EQ(updater->calls.size(), 1U) << c.name;
        } else {
            EXPECT_FALSE(response.ok) << c.name;
            EXPECT_EQ(response.json, Json(c.refusal).dump()) << c.name;
            EXPECT_TRUE(updater->calls.empty()) << c.name;
        }
    }
}

// This operation passes the permission check that window|close fails, so the lookup is reached and
// finds no window service.
TEST_F(DispatcherTest, GrantedOperationOfAnAbsentServiceIsNotFound) {
    auto response = call("plugin:window|title", "{}");
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.json, R"("Command plugin:window|title not found")");
}

TEST_F(DispatcherTest, OwnCommandsServeOnlyTheHostsOwnPage) {
    auto response = call("greet", R"({"name":"x"})", PageKind::remote);
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.json, R"("Command greet not allowed by ACL")");
    // The refusal must come before the handler runs, not just replace its answer.
    EXPECT_EQ(greet_runs, 0);
}

}  // namespace
}  // namespace leafdock::bridge
