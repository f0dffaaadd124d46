#include "update/updater_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "update/update_server.hpp"

namespace leafdock::update {
namespace {

using commands::Json;

class UpdaterServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clear_proxy_environment();
        ASSERT_TRUE(server_.running()) << "the test update server did not start";
    }

    Result<Json> check(std::vector<std::string> endpoints, const Json& args = Json::object()) {
        UpdaterSettings settings;
        settings.endpoints = std::move(endpoints);
        HttpRequest transport;
        transport.extra_ca_file = server_.ca_file();
        UpdaterService service(settings, identity_, resources_, nullptr, transport);
        std::promise<Result<Json>> answered;
        service.call("check", args, {}, [&answered](Result<Json> outcome) { answered.set_value(std::move(outcome)); });
        auto future = answered.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }

    std::vector<std::string> requested_paths() {
        HttpRequest request;
        request.url = server_.url("/log");
        request.extra_ca_file = server_.ca_file();
        auto response = http_get(request);
        EXPECT_TRUE(response) << response.error().message;
        std::vector<std::string> paths;
        for (const Json& entry : Json::parse(response->body)) {
            paths.push_back(entry["path"].get<std::string>());
        }
        return paths;
    }

    testing::UpdateServer server_;
    HostIdentity identity_{*parse_version("0.1.0"), "linux", "x86_64", "deb"};
    std::shared_ptr<commands::ResourceTable> resources_ = std::make_shared<commands::ResourceTable>();
};

TEST_F(UpdaterServiceTest, AValidManifestIsOfferedAndKept) {
    auto info = check({server_.url("/manifest/valid")});
    ASSERT_TRUE(info) << info.error().message;
    std::vector<std::string> members;
    for (const auto& [key, value] : info->items()) {
        members.push_back(key);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
    EXPECT_EQ((*info)["currentVersion"], "0.1.0");
    EXPECT_EQ((*info)["version"], "0.2.0");
    EXPECT_EQ((*info)["date"], "2020-06-22T19:25:57Z");
    EXPECT_EQ((*info)["body"], "Faster pages");
    EXPECT_EQ((*info)["rawJson"]["version"], "v0.2.0");
    auto record = resources_->get<UpdateRecord>((*info)["rid"].get<std::uint32_t>());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->target_key, "linux-x86_64");
    EXPECT_EQ(record->signature, "sig-linux");
}

TEST_F(UpdaterServiceTest, SendsTheHeaders) {
    auto info = check({server_.url("/204")}, Json::parse(R"({"headers":[["X-Extra","yes"]]})"));
    ASSERT_TRUE(info) << info.error().message;
    HttpRequest request;
    request.url = server_.url("/log");
    request.extra_ca_file = server_.ca_file();
    auto log = Json::parse(http_get(request)->body);
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["accept"], "application/json");
    EXPECT_EQ(log[0]["userAgent"], std::string(kUserAgent));
    EXPECT_EQ(log[0]["extra"], "yes");
}

TEST_F(UpdaterServiceTest, NoContentEndsTheCheckAtOnce) {
    auto info = check({server_.url("/204"), server_.url("/manifest/valid")});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_TRUE(info->is_null());
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/204"}));
}

TEST_F(UpdaterServiceTest, ServerErrorsEverywhereFindNothing) {
    auto info = check({server_.url("/500"), server_.url("/404")});
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message, "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdaterServiceTest, AnUnreachableEndpointIsPassedOver) {
    auto info = check({testing::UpdateServer::unreachable_url(), server_.url("/manifest/valid")});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ((*info)["version"], "0.2.0");
}

TEST_F(UpdaterServiceTest, AnUnreachableEndpointsErrorOutlivesANotFound) {
    const std::string unreachable = testing::UpdateServer::unreachable_url();
    auto info = check({unreachable, server_.url("/404")});
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().message.find(unreachable), std::string::npos) << info.error().message;
}

TEST_F(UpdaterServiceTest, ABodyThatIsNotJsonFailsAtOnce) {
    auto info = check({server_.url("/notjson"), server_.url("/manifest/valid")});
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().message.find("error decoding response body"), std::string::npos);
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/notjson"}));
}

TEST_F(UpdaterServiceTest, AManifestWithoutSignatureMovesOnToTheNextEndpoint) {
    auto info = check({server_.url("/manifest/nosig"), server_.url("/manifest/valid")});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ((*info)["version"], "0.2.0");
    auto alone = check({server_.url("/manifest/nosig")});
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().message, "the `signature` field was not set on the updater response");
}

TEST_F(UpdaterServiceTest, APublicationDateOfYesterdayIsRefused) {
    auto info = check({server_.url("/manifest/yesterday")});
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message.rfind("invalid value for `pub_date`: ", 0), 0U) << info.error().message;
}

TEST_F(UpdaterServiceTest, TheSameVersionIsNoUpdateAndAGivenTargetPicksItsEntry) {
    auto info = check({server_.url("/manifest/same")});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_TRUE(info->is_null());
    auto older = check({server_.url("/manifest/valid")}, Json::parse(R"({"target":"windows-x86_64"})"));
    ASSERT_TRUE(older) << older.error().message;
    EXPECT_EQ(resources_->get<UpdateRecord>((*older)["rid"].get<std::uint32_t>())->signature, "sig-windows");
}

TEST_F(UpdaterServiceTest, RedirectsAreFollowed) {
    auto info = check({server_.url("/redirect")});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ((*info)["version"], "0.2.0");
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/redirect", "/manifest/valid"}));
}

TEST_F(UpdaterServiceTest, TheEnvironmentsUpperCaseProxyIsUsed) {
    ASSERT_EQ(setenv("HTTPS_PROXY", server_.proxy_url().c_str(), 1), 0);
    auto info = check({server_.url("/manifest/valid")});
    unsetenv("HTTPS_PROXY");
    ASSERT_TRUE(info) << info.error().message;
    const auto paths = requested_paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front().rfind("CONNECT 127.0.0.1:", 0), 0U) << paths.front();
}

TEST_F(UpdaterServiceTest, AHangingEndpointTimesOut) {
    const auto started = std::chrono::steady_clock::now();
    auto info = check({server_.url("/hang")}, Json::parse(R"({"timeout":300})"));
    ASSERT_FALSE(info);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
}  // namespace leafdock::update
