/*
 * Drives the updater's download and install calls against a local HTTPS server and checks the
 * answer, the events a page would see and the bytes handed to the installer. A test puts an update
 * record into the shared resource table and passes its id to call(), which builds a fresh service,
 * waits for the answer and leaves the events in events_ and the packages in installed_. Records
 * and downloaded bytes stay in the table, so an id from one call works in the next. Events pile up
 * as well, so a second download in the same test needs events_ cleared first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>
#include <mutex>

#include "support/minisign_tool.hpp"
#include "support/temp_folder.hpp"
#include "update/http_client.hpp"
#include "update/http_status.hpp"
#include "update/update_server.hpp"
#include "update/updater_service.hpp"

namespace leafdock::update {
namespace {

using bridge::Json;

// The events of one channel as the page would receive them, in the order they were sent.
class Events {
public:
    // The returned function holds a pointer to this object, so the Events must outlive every call
    // it is given to.
    bridge::Channel::Sink sink() {
        return [this](std::uint32_t /*id*/, std::uint64_t index, const std::string& message) {
            std::lock_guard lock(mutex_);
            // The index must equal the number of events already stored: the first message has
            // index 0, the second 1. A lost, repeated or reordered event fails here, and so does a
            // new channel that starts while older events are still kept.
            EXPECT_EQ(index, messages_.size());
            messages_.push_back(Json::parse(message));
        };
    }
    // Returns a copy made under the lock, so a caller can walk the list while the sink goes on
    // adding to the original.
    std::vector<Json> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

private:
    // Guards messages_, because the sink may run on another thread than the test that reads it.
    std::mutex mutex_;
    std::vector<Json> messages_;
};

class PackageDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::clear_proxy_environment();
        ASSERT_TRUE(server_.running()) << "the test update server did not start";
        // Without this certificate authority the client would have no reason to accept the
        // certificate the test server presents. request_log() sets it again because it builds its
        // own request.
        transport_.extra_ca_file = server_.ca_file();
    }

    // A found update whose package is at `path` on the test server.
    std::uint32_t record(const std::string& path, const std::string& signature = "c2lnbmF0dXJl",
                         const std::string& pubkey = "cHVia2V5") {
        // The public key and the user agent travel in the record, which is why call() can give the
        // service empty settings and an empty identity. The default key and signature serve the
        // tests that never reach a successful verification.
        UpdateRecord found;
        found.version = *parse_version("0.2.0");
        found.url = server_.url(path);
        found.signature = signature;
        found.settings.pubkey = pubkey;
        found.identity.user_agent = "leafdock-updater/0.1.0";
        return resources_->add(std::make_shared<UpdateRecord>(std::move(found)));
    }

    // Runs one operation to its end and returns its outcome. Both transport_ and limits_ are
    // handed over when the service is built, so a test has to change them before it calls this.
    Result<Json> call(std::string_view operation, const Json& args) {
        UpdaterService service(
            {}, {}, resources_,
            [this](const UpdateRecord&, std::span<const std::uint8_t> package) -> Result<void> {
                // Stands in for the real installer. The span only views the package, so its bytes
                // are copied to be compared after the service is gone.
                installed_.emplace_back(package.begin(), package.end());
                return {};
            },
            transport_, limits_);
        std::promise<Result<Json>> answered;
        bridge::CallContext context;
        context.channel_sink = events_.sink();
        service.call(operation, args, context,
                     [&answered](Result<Json> outcome) { answered.set_value(std::move(outcome)); });
        // Asking for the future after the call is fine even if the service has answered already,
        // since the promise keeps the value.
        auto future = answered.get_future();
        // Far longer than the five seconds the slow-server test allows, so this wait only ends
        // calls that hang.
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << operation << " did not end by itself";
            // As when the window closes: the call answers at once, with a failure.
            service.stop();
        }
        return future.get();
    }

    Result<Json> download(const std::string& path, std::string_view operation = "download_and_install") {
        return call(operation, Json{{"onEvent", "__CHANNEL__:7"}, {"rid", record(path)}});
    }

    // The event names in order, with each Progress's length summed into the one before.
    std::vector<std::string> event_names() {
        std::vector<std::string> names;
        for (const Json& event : events_.messages()) {
            // One name for each event: a body that arrives in three pieces gives three Progress
            // entries.
            names.push_back(event["event"].get<std::string>());
        }
        return names;
    }

    std::size_t progress_bytes() {
        std::size_t total = 0;
        for (const Json& event : events_.messages()) {
            if (event["event"] == "Progress") {
                total += event["data"]["chunkLength"].get<std::size_t>();
            }
        }
        return total;
    }

    // Asks the server directly, past the service, which requests it has seen. The log leaves out
    // this request itself, so a test can expect exactly one entry after one download.
    Json request_log() {
        HttpRequest request;
        request.url = server_.url("/log");
        request.extra_ca_file = server_.ca_file();
        return Json::parse(http_get(request)->body);
    }

    testing::UpdateServer server_;
    HttpRequest transport_;
    TransferLimits limits_;
    std::shared_ptr<bridge::ResourceTable> resources_ = std::make_shared<bridge::ResourceTable>();
    Events events_;
    std::vector<std::vector<std::uint8_t>> installed_;
};

// A package on the test server, signed by the minisign tool; `served` replaces the bytes the
// server answers with after signing.
struct SignedPackage {
    std::string pubkey;
    std::string signature;
};

// Makes a new key pair, signs the file where the server will find it and returns the key and
// signature files in base64, the form a record takes. Key generation has to run first, because
// signing reads the secret key it writes; -W leaves that key without a password, so nothing
// prompts.
SignedPackage serve_signed(const std::string& files_folder, const std::string& name, const std::string& bytes,
                           const std::optional<std::string>& served = std::nullopt) {
    const leafdock::testing::TempFolder keys;
    const std::string log = keys / "minisign.log";
    const std::string path = files_folder + "/" + name;
    leafdock::testing::write_text(path, bytes);
    for (std::vector<std::string> run :
         {std::vector<std::string>{"-G", "-W", "-p", keys / "key.pub", "-s", keys / "key.sec"},
          std::vector<std::string>{"-S", "-s", keys / "key.sec", "-m", path, "-x", keys / "sig"}}) {
        auto done = leafdock::testing::run_minisign(std::move(run), log);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed run is
        // reported and the helper carries on.
        EXPECT_TRUE(done) << done.error().message;
    }
    // Written only after signing, so the signature still belongs to the first bytes.
    if (served) {
        leafdock::testing::write_text(path, *served);
    }
    return {leafdock::testing::base64(leafdock::testing::read_text(keys / "key.pub")),
            leafdock::testing::base64(leafdock::testing::read_text(keys / "sig"))};
}

// The literal is split because E is a hex digit and would be read as part of the escape. The
// length is given because the text holds a zero byte: 1 byte, then 15 of text, then the zero and
// 0xFF make 18.
const std::string kPackage = std::string(
    "\x7F"
    "ELF new version\0\xFF",
    18);

TEST_F(PackageDownloadTest, AVerifiedPackageIsInstalledWithExactlyItsBytes) {
    const SignedPackage signed_package = serve_signed(server_.files_folder(), "package", kPackage);
    const auto rid = record("/files/package", signed_package.signature, signed_package.pubkey);
    auto outcome = call("download_and_install", Json{{"onEvent", "__CHANNEL__:3"}, {"rid", rid}});
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->is_null());
    ASSERT_EQ(installed_.size(), 1U);
    EXPECT_EQ(installed_[0], std::vector<std::uint8_t>(kPackage.begin(), kPackage.end()));
    EXPECT_EQ(event_names().back(), "Finished");
    // The chunk lengths must add up to all 18 bytes, however many pieces they came in.
    EXPECT_EQ(progress_bytes(), kPackage.size());
}

TEST_F(PackageDownloadTest, ADownloadIsKeptForALaterInstall) {
    const SignedPackage signed_package = serve_signed(server_.files_folder(), "package", kPackage);
    const auto update_rid = record("/files/package", signed_package.signature, signed_package.pubkey);
    auto bytes_rid = call("download", Json{{"onEvent", "__CHANNEL__:3"}, {"rid", update_rid}});
    ASSERT_TRUE(bytes_rid) << bytes_rid.error().message;
    // A plain download answers with the id of the kept bytes and must not install anything by
    // itself.
    EXPECT_TRUE(installed_.empty());
    // Each id names a resource of one kind only.
    auto swapped = call("install", Json{{"updateRid", *bytes_rid}, {"bytesRid", update_rid}});
    ASSERT_FALSE(swapped);
    // The error names the id given as updateRid. The install that follows reuses both ids, so a
    // refused install must leave the two resources in the table.
    EXPECT_EQ(swapped.error().message, "resource id " + bytes_rid->dump() + " is invalid");
    auto installed = call("install", Json{{"updateRid", update_rid}, {"bytesRid", *bytes_rid}});
    ASSERT_TRUE(installed) << installed.error().message;
    ASSERT_EQ(installed_.size(), 1U);
    EXPECT_EQ(installed_[0], std::vector<std::uint8_t>(kPackage.begin(), kPackage.end()));
}

TEST_F(PackageDownloadTest, APackageChangedAfterSigningIsNeverInstalled) {
    std::string changed = kPackage;
    // Index 5 is the n of "new", after 0x7F, the letters ELF and a space. The length stays 18, so
    // only the signature can tell the difference.
    changed[5] = 'X';
    const SignedPackage signed_package = serve_signed(server_.files_folder(), "package", kPackage, changed);
    const auto rid = record("/files/package", signed_package.signature, signed_package.pubkey);
    auto outcome = call("download_and_install", Json{{"onEvent", "__CHANNEL__:3"}, {"rid", rid}});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "The signature verification failed");
    // Finished marks the end of the transfer, not success: it is sent before the signature is
    // checked.
    EXPECT_EQ(event_names().back(), "Finished");
    EXPECT_TRUE(installed_.empty());
}

TEST_F(PackageDownloadTest, ARefusedPackageNamesItsStatusAndAnnouncesNothing) {
    auto outcome = download("/404");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "`Download request failed with status: 404 Not Found`");
    // The status is judged before anything is announced, so a page sees no Started for an error
    // answer.
    EXPECT_TRUE(events_.messages().empty());
    EXPECT_TRUE(installed_.empty());
}

TEST_F(PackageDownloadTest, AnnouncesTheLengthEveryPieceAndTheEndBeforeVerifying) {
    // The record's key and signature are not minisign's, so the package goes no further.
    EXPECT_FALSE(download("/stream/length"));
    const auto names = event_names();
    // At least three events means at least one Progress, without which the all_of below would pass
    // on an empty range.
    ASSERT_GE(names.size(), 3U);
    EXPECT_EQ(names.front(), "Started");
    EXPECT_EQ(events_.messages().front()["data"]["contentLength"], 4000);
    EXPECT_EQ(names.back(), "Finished");
    EXPECT_FALSE(events_.messages().back().contains("data"));
    EXPECT_TRUE(std::all_of(names.begin() + 1, names.end() - 1, [](const auto& name) { return name == "Progress"; }));
    EXPECT_EQ(progress_bytes(), 4000U);
    EXPECT_TRUE(installed_.empty());

    const Json log = request_log();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["accept"], "application/octet-stream");
    EXPECT_EQ(log[0]["userAgent"], "leafdock-updater/0.1.0");
}

TEST_F(PackageDownloadTest, AnUnknownLengthIsAnnouncedAsNull) {
    // Both bodies carry 4000 bytes, but only the first path leaves the length unknown and so
    // announces null.
    for (const char* path : {"/stream/nolength", "/stream/plus"}) {
        events_.clear();
        (void)download(path);
        ASSERT_FALSE(events_.messages().empty()) << path;
        EXPECT_EQ(events_.messages().front()["event"], "Started");
        EXPECT_EQ(events_.messages().front()["data"]["contentLength"],
                  std::string_view(path) == "/stream/plus" ? Json(4000) : Json(nullptr))
            << path;
        EXPECT_EQ(progress_bytes(), 4000U) << path;
        EXPECT_EQ(event_names().back(), "Finished") << path;
    }
}

// Read on, the body of a response whose framing is broken could be anything the connection
// carries; HTTP says to drop such a response.
TEST_F(PackageDownloadTest, ALengthThatIsNotANumberFailsTheDownload) {
    auto outcome = download("/stream/badlength");
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message.find("Content-Length"), std::string::npos) << outcome.error().message;
    EXPECT_TRUE(events_.messages().empty());
}

TEST_F(PackageDownloadTest, AnEmptyBodyOnlyFinishesAndFailsVerification) {
    auto outcome = download("/stream/empty");
    ASSERT_FALSE(outcome);
    // Neither Started nor Progress is sent for an empty body, so a page cannot rely on Started
    // coming before Finished.
    EXPECT_EQ(event_names(), std::vector<std::string>{"Finished"});
    EXPECT_TRUE(installed_.empty());
}

TEST_F(PackageDownloadTest, ADroppedConnectionFailsWithoutFinishing) {
    auto outcome = download("/stream/drop");
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message.find("error sending request for url"), std::string::npos)
        << outcome.error().message;
    const auto names = event_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "Started");
    // The body broke off after Started, and a missing Finished is how the events show it.
    EXPECT_NE(names.back(), "Finished");
    EXPECT_TRUE(installed_.empty());
}

// The low-speed limit, not the deadline, ends these: a package may take hours, but not at this pace.
TEST_F(PackageDownloadTest, AServerThatFallsSilentOrTricklesEndsTheDownloadInAnError) {
    using std::chrono::seconds;
    // One byte every two seconds is far below 100 bytes per second, so the one-second window
    // catches it. The 60-second deadline cannot be what ended a case that is over within five.
    limits_ = TransferLimits{.connect = seconds(1),
                             .low_speed = {.bytes_per_second = 100, .duration = seconds(1)},
                             .check = seconds(60),
                             .download = seconds(60)};
    for (const char* path : {"/stall", "/trickle"}) {
        events_.clear();
        const auto started = std::chrono::steady_clock::now();
        auto outcome = download(path);
        EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(5)) << path;
        ASSERT_FALSE(outcome) << path;
        EXPECT_NE(outcome.error().message.find("Operation too slow"), std::string::npos) << outcome.error().message;
        const auto names = event_names();
        EXPECT_EQ(std::find(names.begin(), names.end(), "Finished"), names.end()) << path;
        EXPECT_TRUE(installed_.empty());
    }
}

// The 404 outcome is ignored, as only the request that was sent matters: the given Accept takes
// the place of application/octet-stream.
TEST_F(PackageDownloadTest, HeadersGivenToTheCallReplaceTheRecords) {
    (void)call("download", Json{{"onEvent", "__CHANNEL__:1"},
                                {"rid", record("/404")},
                                {"headers", Json::array({Json::array({"Accept", "application/x-test"})})},
                                {"timeout", 5000}});
    const Json log = request_log();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["accept"], "application/x-test");
}

TEST_F(PackageDownloadTest, RefusesUnknownRecordsAndMalformedArguments) {
    // A valid record, so that the cases using it fail for their other arguments: a malformed
    // channel, a negative time-out, a bytesRid that names an update or one that is left out.
    const std::uint32_t rid = record("/404");
    const std::vector<std::pair<std::string_view, Json>> cases = {
        {"download", Json{{"onEvent", "__CHANNEL__:1"}, {"rid", 999}}},
        {"download", Json{{"onEvent", "not a channel"}, {"rid", rid}}},
        {"download", Json{{"onEvent", "__CHANNEL__:1"}, {"rid", "1"}}},
        {"download_and_install", Json{{"onEvent", "__CHANNEL__:1"}, {"rid", rid}, {"timeout", -1}}},
        {"install", Json{{"updateRid", rid}, {"bytesRid", rid}}},
        {"install", Json{{"updateRid", rid}}},
    };
    for (const auto& [operation, args] : cases) {
        auto outcome = call(operation, args);
        EXPECT_FALSE(outcome) << operation << " " << args.dump();
    }
    EXPECT_EQ(call("download", Json{{"onEvent", "__CHANNEL__:1"}, {"rid", 999}}).error().message,
              "resource id 999 is invalid");
    // Every refusal above has to come before the network is touched, so the server has seen
    // nothing.
    EXPECT_TRUE(request_log().empty());
}

}  // namespace
}  // namespace leafdock::update
