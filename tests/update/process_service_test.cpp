/*
 * Drives ProcessService with a ProcessControl that records exits and spawns instead of performing
 * them, so the test process survives. Each call goes through call(), which encodes the outcome as
 * a bridge response, and the tests then read the recorder.
 */
#include "update/process_service.hpp"

#include <gtest/gtest.h>

namespace leafdock::update {
namespace {

struct Recorder {
    std::vector<int> exits;
    std::vector<std::pair<std::string, std::vector<std::string>>> spawns;
    bool spawn_fails = false;

    // The exit and spawn callbacks hold a pointer to this recorder, so it must outlive the service
    // and stay where it is. The tests declare it before the service for that reason.
    ProcessControl control() {
        return ProcessControl{
            .exit = [this](int status) { exits.push_back(status); },
            .executable_path = []() -> Result<std::string> { return std::string("/opt/leafdock/leafdock"); },
            .spawn = [this](const std::string& program, const std::vector<std::string>& arguments) -> Result<void> {
                // The attempt is recorded before the failure is returned, so a failed spawn is
                // still counted.
                spawns.emplace_back(program, arguments);
                if (spawn_fails) {
                    return make_error("No such file or directory");
                }
                return {};
            },
        };
    }
};

bridge::Response call(ProcessService& service, std::string_view operation, const char* args) {
    bridge::Response answer;
    service.call(operation, bridge::Json::parse(args), {},
                 [&](Result<bridge::Json> outcome) { answer = bridge::Dispatcher::encode(outcome); });
    return answer;
}

TEST(ProcessService, ExitEndsWithTheGivenCode) {
    Recorder recorder;
    ProcessService service(recorder.control(), {});
    EXPECT_TRUE(call(service, "exit", R"({"code":3})").ok);
    EXPECT_EQ(recorder.exits, std::vector<int>{3});

    // The code as a string is refused, and the count stays at 1 because no second exit was
    // requested.
    auto bad = call(service, "exit", R"({"code":"3"})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(recorder.exits.size(), 1U);
}

TEST(ProcessService, RestartStartsTheSameProgramWithTheSameArgumentsThenExitsZero) {
    for (bool spawn_fails : {false, true}) {
        Recorder recorder;
        recorder.spawn_fails = spawn_fails;
        // Options, "--" and the files after it alike: the new process reads them as this one did.
        const std::vector<std::string> arguments = {"a", "-x", "--", "-dash.pdf", "--", "b"};
        ProcessService service(recorder.control(), arguments);
        // Both rounds expect the same: even when the spawn fails, the answer is ok and the process
        // exits with 0.
        EXPECT_TRUE(call(service, "restart", "{}").ok);
        ASSERT_EQ(recorder.spawns.size(), 1U);
        EXPECT_EQ(recorder.spawns[0].first, "/opt/leafdock/leafdock");
        EXPECT_EQ(recorder.spawns[0].second, arguments);
        EXPECT_EQ(recorder.exits, std::vector<int>{0});
    }
}

}  // namespace
}  // namespace leafdock::update
