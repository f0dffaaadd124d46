/*
 * Checks how the updater looks for a new version: which endpoints it asks, in what order, when it
 * gives up and what it reports. Most tests pass endpoints to check(), which runs a fresh service
 * against the local HTTPS server, and then read the answer, the stored record or the server's
 * request log. An answer is an object for an offered update, null for none, or an error. The last
 * test needs no server: it captures the requests the updater would send and compares the time
 * limits they carry.
 */
#include "update/updater_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <ostream>

#include "update/update_server.hpp"

namespace leafdock::update {
namespace {

using bridge::Json;

// The test framework builds a new fixture for each test, so each starts with its own server, an
// empty request log and an empty resource table. Within one test they are shared by all calls of
// check().
class UpdaterServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clear_proxy_environment();
        ASSERT_TRUE(server_.running()) << "the test update server did not start";
    }

    // Runs one check over the endpoints in the given order and returns its outcome. The installer
    // is null because a check only finds an update. The limits are read from limits_ on each call,
    // so a test can change them between checks.
    Result<Json> check(std::vector<std::string> endpoints, const Json& args = Json::object()) {
        UpdaterSettings settings;
        settings.endpoints = std::move(endpoints);
        HttpRequest transport;
        transport.extra_ca_file = server_.ca_file();
        UpdaterService service(settings, identity_, resources_, nullptr, transport, limits_);
        std::promise<Result<Json>> answered;
        service.call("check", args, {}, [&answered](Result<Json> outcome) { answered.set_value(std::move(outcome)); });
        auto future = answered.get_future();
        // Ten seconds is above every bound the tests set for themselves, so only a check that
        // truly hangs gets here.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the check did not end by itself";
            // As when the window closes: the check answers at once, with a failure.
            service.stop();
        }
        // Blocks until there is an answer, also after stop(), which therefore has to give one.
        return future.get();
    }

    // Lists the paths the server has logged so far, oldest first and across all checks of the
    // test. Tests use it to prove that a later endpoint was not asked.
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
    TransferLimits limits_;
    // This is the installed version the manifests are compared with: 0.2.0 is an update to it. The
    // system and architecture also choose the manifest entry, here linux-x86_64.
    HostIdentity identity_{*parse_version("0.1.0"), "linux", "x86_64", "deb", "leafdock-updater/0.1.0"};
    std::shared_ptr<bridge::ResourceTable> resources_ = std::make_shared<bridge::ResourceTable>();
};

TEST_F(UpdaterServiceTest, AValidManifestIsOfferedAndKept) {
    auto info = check({server_.url("/manifest/valid")});
    ASSERT_TRUE(info) << info.error().message;
    std::vector<std::string> members;
    for (const auto& [key, value] : info->items()) {
        members.push_back(key);
    }
    // The comparison includes the order of the members, so adding, removing or moving one fails
    // here.
    EXPECT_EQ(members, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
    EXPECT_EQ((*info)["currentVersion"], "0.1.0");
    EXPECT_EQ((*info)["version"], "0.2.0");
    EXPECT_EQ((*info)["date"], "2020-06-22T19:25:57Z");
    EXPECT_EQ((*info)["body"], "Faster pages");
    // The raw manifest keeps its leading v, while the version member above is given in parsed
    // form.
    EXPECT_EQ((*info)["rawJson"]["version"], "v0.2.0");
    // The rid in the answer has to lead to the stored record, which is what a later download or
    // install works from.
    auto record = resources_->get<UpdateRecord>((*info)["rid"].get<std::uint32_t>());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->target_key, "linux-x86_64");
    EXPECT_EQ(record->signature, "sig-linux");
}

TEST_F(UpdaterServiceTest, SendsTheHeaders) {
    // Headers are given as a list of name and value pairs. The extra one is sent beside the
    // default Accept and user agent. A 204 is enough here, since only the request is looked at.
    auto info = check({server_.url("/204")}, Json::parse(R"({"headers":[["X-Extra","yes"]]})"));
    ASSERT_TRUE(info) << info.error().message;
    HttpRequest request;
    request.url = server_.url("/log");
    request.extra_ca_file = server_.ca_file();
    auto log = Json::parse(http_get(request)->body);
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["accept"], "application/json");
    EXPECT_EQ(log[0]["userAgent"], "leafdock-updater/0.1.0");
    EXPECT_EQ(log[0]["extra"], "yes");
}

TEST_F(UpdaterServiceTest, NoContentEndsTheCheckAtOnce) {
    auto info = check({server_.url("/204"), server_.url("/manifest/valid")});
    ASSERT_TRUE(info) << info.error().message;
    // Status 204 is a successful answer that says there is no update, so the result is null, not
    // an error, and the second endpoint is never asked.
    EXPECT_TRUE(info->is_null());
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/204"}));
}

TEST_F(UpdaterServiceTest, ServerErrorsEverywhereFindNothing) {
    auto info = check({server_.url("/500"), server_.url("/404")});
    ASSERT_FALSE(info);
    // An error status only moves the check on to the next endpoint. With none left and no more
    // specific error kept, this general message is the result.
    EXPECT_EQ(info.error().message, "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdaterServiceTest, AnUnreachableEndpointIsPassedOver) {
    auto info = check({testing::UpdateServer::unreachable_url(), server_.url("/manifest/valid")});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ((*info)["version"], "0.2.0");
}

TEST_F(UpdaterServiceTest, AnUnreachableEndpointsErrorOutlivesANotFound) {
    const std::string unreachable = testing::UpdateServer::unreachable_url();
    // The order matters: the connection error comes first, and the 404 after it must not replace
    // it with the general message. The unreachable address in the text tells the two apart.
    auto info = check({unreachable, server_.url("/404")});
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().message.find(unreachable), std::string::npos) << info.error().message;
}

TEST_F(UpdaterServiceTest, ABodyThatIsNotJsonFailsAtOnce) {
    auto info = check({server_.url("/notjson"), server_.url("/manifest/valid")});
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().message.find("error decoding response body"), std::string::npos);
    // Unlike an error status or a failed connection, a body that cannot be parsed ends the check,
    // although a good endpoint follows.
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/notjson"}));
}

TEST_F(UpdaterServiceTest, AManifestWithoutSignatureMovesOnToTheNextEndpoint) {
    auto info = check({server_.url("/manifest/nosig"), server_.url("/manifest/valid")});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ((*info)["version"], "0.2.0");
    // Asked alone, the same manifest shows the error that the working second endpoint hid above.
    auto alone = check({server_.url("/manifest/nosig")});
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().message, "the `signature` field was not set on the updater response");
}

TEST_F(UpdaterServiceTest, APublicationDateOfYesterdayIsRefused) {
    auto info = check({server_.url("/manifest/yesterday")});
    ASSERT_FALSE(info);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(info.error().message.rfind("invalid value for `pub_date`: ", 0), 0U) << info.error().message;
}

TEST_F(UpdaterServiceTest, TheSameVersionIsNoUpdateAndAGivenTargetPicksItsEntry) {
    auto info = check({server_.url("/manifest/same")});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_TRUE(info->is_null());
    // The target argument overrides the one derived from the identity, so the windows entry is
    // chosen on a linux host.
    auto older = check({server_.url("/manifest/valid")}, Json::parse(R"({"target":"windows-x86_64"})"));
    ASSERT_TRUE(older) << older.error().message;
    EXPECT_EQ(resources_->get<UpdateRecord>((*older)["rid"].get<std::uint32_t>())->signature, "sig-windows");
}

TEST_F(UpdaterServiceTest, RedirectsAreFollowed) {
    auto info = check({server_.url("/redirect")});
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ((*info)["version"], "0.2.0");
    // The log shows both steps, first the redirect and then the manifest it leads to.
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/redirect", "/manifest/valid"}));
}

TEST_F(UpdaterServiceTest, TheEnvironmentsUpperCaseProxyIsUsed) {
    // Has to come after SetUp, which clears the proxy variables.
    ASSERT_EQ(setenv("HTTPS_PROXY", server_.proxy_url().c_str(), 1), 0);
    auto info = check({server_.url("/manifest/valid")});
    // Unset before any assertion can leave the test, so the proxy does not leak into later tests,
    // and before the log is read, so that request goes straight to the server.
    unsetenv("HTTPS_PROXY");
    ASSERT_TRUE(info) << info.error().message;
    const auto paths = requested_paths();
    ASSERT_FALSE(paths.empty());
    // An HTTPS request through a proxy opens with CONNECT to the target host, so finding it first
    // proves that the proxy was used.
    EXPECT_EQ(paths.front().rfind("CONNECT 127.0.0.1:", 0), 0U) << paths.front();
}

TEST_F(UpdaterServiceTest, AHangingEndpointTimesOut) {
    const auto started = std::chrono::steady_clock::now();
    // The time-out is in milliseconds: 300 ends the check well inside the two seconds allowed
    // below.
    auto info = check({server_.url("/hang")}, Json::parse(R"({"timeout":300})"));
    ASSERT_FALSE(info);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// The real limits give a stalled server up to a minute; these end each case within two seconds.
TEST_F(UpdaterServiceTest, AServerThatFallsSilentOrTricklesEndsTheCheckInAnError) {
    using std::chrono::seconds;
    // Connection and speed limits are short and the deadline long, so only the first two can end a
    // case within five seconds.
    const TransferLimits slow_is_refused{.connect = seconds(1),
                                         .low_speed = {.bytes_per_second = 100, .duration = seconds(1)},
                                         .check = seconds(60),
                                         .download = seconds(60)};
    // The reverse: at half a byte per second the trickle is below this speed limit too, but its
    // 60-second window cannot run out before the two-second deadline.
    const TransferLimits only_the_deadline{.connect = seconds(60),
                                           .low_speed = {.bytes_per_second = 1, .duration = seconds(60)},
                                           .check = seconds(2),
                                           .download = seconds(60)};
    struct Case {
        std::string url;
        TransferLimits limits;
        std::string reason;
    };
    // The silent server never finishes the TLS handshake, so the connection limit ends that case.
    // The trickle appears twice, to be stopped once by its speed and once by the deadline.
    const std::vector<Case> cases = {
        {server_.silent_url(), slow_is_refused, "SSL connection timeout"},
        {server_.url("/stall"), slow_is_refused, "Operation too slow"},
        {server_.url("/trickle"), slow_is_refused, "Operation too slow"},
        {server_.url("/trickle"), only_the_deadline, "Operation timed out after"},
    };
    for (const Case& c : cases) {
        limits_ = c.limits;
        const auto started = std::chrono::steady_clock::now();
        auto info = check({c.url});
        EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(5)) << c.url;
        ASSERT_FALSE(info) << c.url;
        EXPECT_EQ(info.error().message.rfind("error sending request for url (" + c.url + "): ", 0), 0U)
            << info.error().message;
        EXPECT_NE(info.error().message.find(c.reason), std::string::npos) << info.error().message;
    }
}

// What bounds each request in time, as a request carries it.
struct TimeLimits {
    // An empty member means the request sets no such limit of its own.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::chrono::milliseconds> connect;
    std::optional<LowSpeedLimit> low_speed;
    friend bool operator==(const TimeLimits&, const TimeLimits&) = default;
    // Lets a failed comparison print readable limits: a timeout of 60 seconds shows as 60000ms, an
    // empty one as none.
    friend std::ostream& operator<<(std::ostream& out, const TimeLimits& limits) {
        auto text = [](const auto& value) { return value ? std::to_string(value->count()) + "ms" : "none"; };
        out << "{timeout " << text(limits.timeout) << ", connect " << text(limits.connect) << ", low speed ";
        if (limits.low_speed) {
            return out << limits.low_speed->bytes_per_second << "B/s for " << limits.low_speed->duration.count()
                       << "s}";
        }
        return out << "none}";
    }
};

TimeLimits time_limits_of(const HttpRequest& request) {
    return {request.timeout, request.connect_timeout, request.low_speed};
}

TEST(UpdaterRequests, EveryRequestWhoseCallNamesNoTimeoutGetsTheDefaultLimits) {
    using std::chrono::hours;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const LowSpeedLimit slow{.bytes_per_second = 100, .duration = seconds(60)};
    const TimeLimits check_defaults{seconds(60), seconds(30), slow};
    const TimeLimits download_defaults{hours(6), seconds(30), slow};
    // A time-out named by the caller is the sole limit: the default connection and low-speed
    // limits are dropped with it.
    auto only = [](milliseconds timeout) { return TimeLimits{timeout, std::nullopt, std::nullopt}; };
    struct Case {
        std::optional<milliseconds> check_timeout;
        std::optional<milliseconds> download_timeout;
        TimeLimits check;
        TimeLimits download;
    };
    // A download without a time-out of its own keeps the check's, as it keeps its headers.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, check_defaults, download_defaults},
        {milliseconds(5000), std::nullopt, only(milliseconds(5000)), only(milliseconds(5000))},
        {std::nullopt, milliseconds(7000), check_defaults, only(milliseconds(7000))},
        {milliseconds(5000), milliseconds(7000), only(milliseconds(5000)), only(milliseconds(7000))},
    };
    for (const Case& c : cases) {
        UpdaterSettings settings;
        settings.endpoints = {"https://updates.example/latest.json"};
        CheckOptions options;
        options.timeout = c.check_timeout;
        std::optional<HttpRequest> asked;
        // The function passed last takes the place of the network: it keeps a copy of the request
        // and answers 204, which ends the check after its single endpoint.
        auto found = check_for_update(
            settings, HostIdentity{*parse_version("0.1.0"), "linux", "x86_64", "deb", "leafdock-updater/0.1.0"},
            options, {}, TransferLimits{}, [&asked](const HttpRequest& request) {
                asked = request;
                return Result<HttpResponse>(HttpResponse{.status = 204, .body = ""});
            });
        ASSERT_TRUE(found) << found.error().message;
        // Fails if the check never sent a request, before the empty optional would be read.
        ASSERT_TRUE(asked);
        EXPECT_EQ(time_limits_of(*asked), c.check);

        UpdateRecord record;
        record.url = "https://updates.example/leafdock.tar.gz";
        // The check's options reach the download through the record. In the second case this is
        // how 5000 ms applies to a download that names no time-out.
        record.options = options;
        const DownloadOptions download{.rid = 1, .headers = std::nullopt, .timeout = c.download_timeout};
        EXPECT_EQ(time_limits_of(package_request(record, download, {}, TransferLimits{})), c.download);
    }
}

}  // namespace
}  // namespace leafdock::update
