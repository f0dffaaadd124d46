/*
 * Exercises the two ways a page can move bytes to and from the host: requests on the leafdock
 * scheme and sockets. An upload is parked under a token, which goes back to the page; fetching
 * that token takes the parcel out, so a second fetch finds nothing. Both ways share the same
 * parcels and the same count of uploads in progress, and both ask for the key and the page's own
 * origin before they give out a parcel. The store an upload is written to falls back to memory
 * when its spool fails.
 */
#include "bridge/parcel_route.hpp"

#include <gtest/gtest.h>

#include "support/byte_source_bytes.hpp"

#include <variant>

namespace leafdock::bridge {
namespace {

using bridge::Bytes;
using shell::SocketPlan;
using testing::bytes_of;

constexpr const char* kKey = "k3y";
constexpr const char* kOrigin = "leafdock://localhost";
constexpr const char* kPage = "leafdock://localhost/index.html";

class ParcelRouteTest : public ::testing::Test {
protected:
    // The reader returns a fresh copy each time, so one request object can be served more than
    // once.
    static shell::SchemeRequest request(std::string method, std::string uri,
                                        std::vector<std::pair<std::string, std::string>> headers, Bytes body = {}) {
        return {std::move(uri), std::move(method), std::move(headers), [body = std::move(body)] { return body; }};
    }

    // A request whose body must stay unread: the web engine's reader crashes on some bodies.
    static shell::SchemeRequest unreadable(std::string method, std::string uri,
                                           std::vector<std::pair<std::string, std::string>> headers) {
        return {std::move(uri), std::move(method), std::move(headers), []() -> Bytes {
                    ADD_FAILURE() << "the body was read";
                    return {};
                }};
    }

    static shell::SchemeRequest own(std::string method, std::string uri, Bytes body = {}) {
        return request(std::move(method), std::move(uri), {{"X-Leafdock-Key", kKey}, {"Referer", kPage}},
                       std::move(body));
    }

    // Must stay above route, whose initializer takes it. Tokens count up from token0, which makes
    // them predictable and distinct within a test.
    bridge::ByteParcels parcels{[next = 0]() mutable { return "token" + std::to_string(next++); }};
    ParcelRoute route{parcels, kKey, kOrigin};
};

TEST_F(ParcelRouteTest, TheSchemeParksAnUploadAndHandsItOutOnce) {
    auto upload = own("POST", "leafdock://localhost/__bridge/parcels", {4, 5, 6});
    auto parked = route.serve(upload);
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->status, 200);
    const std::string token(parked->body.begin(), parked->body.end());

    auto fetch = own("GET", "leafdock://localhost/__bridge/parcels/" + token);
    auto fetched = route.serve(fetch);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 200);
    EXPECT_EQ(fetched->body, (Bytes{4, 5, 6}));
    EXPECT_EQ(route.serve(fetch)->status, 404);

    auto wrong_method = own("PUT", "leafdock://localhost/__bridge/parcels");
    EXPECT_EQ(route.serve(wrong_method)->status, 405);
}

TEST_F(ParcelRouteTest, APostIsReadOnlyForTheOwnPagesUpload) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const Headers own_page{{"X-Leafdock-Key", kKey}, {"Referer", kPage}};
    struct Case {
        std::string uri;
        Headers headers;
        int status;
    };
    // The address is judged before the caller: index.html without a key gives 405, not 403. At the
    // upload address a missing key, a wrong key or a foreign Referer gives 403, and in each row
    // the body stays unread.
    for (const Case& refused : std::vector<Case>{
             {"leafdock://localhost/x", own_page, 405},
             {"leafdock://localhost/index.html", {}, 405},
             {"leafdock://localhost/__bridge/parcelsx", own_page, 405},
             {"leafdock://localhost/__bridge/parcels", {{"Referer", kPage}}, 403},
             {"leafdock://localhost/__bridge/parcels", {{"X-Leafdock-Key", "wrong"}, {"Referer", kPage}}, 403},
             {"leafdock://localhost/__bridge/parcels", {{"X-Leafdock-Key", kKey}, {"Referer", "about:srcdoc"}}, 403},
         }) {
        auto post = unreadable("POST", refused.uri, refused.headers);
        auto answer = route.serve(post);
        ASSERT_TRUE(answer) << refused.uri;
        EXPECT_EQ(answer->status, refused.status) << refused.uri;
        EXPECT_TRUE(answer->body.empty());
    }
    EXPECT_EQ(parcels.size(), 0U);
}

TEST_F(ParcelRouteTest, TheSchemeLeavesOtherAddressesToTheAssets) {
    // An empty answer here means the address is not the route's business, even with a good key.
    // The match is on the whole path: parcelsx merely begins like the parcel address, and app/
    // puts it below another folder.
    for (const char* uri : {"leafdock://localhost/index.html", "leafdock://localhost/__bridge/parcelsx",
                            "leafdock://localhost/app/__bridge/parcels"}) {
        auto other = own("GET", uri);
        EXPECT_EQ(route.serve(other), std::nullopt) << uri;
    }
}

TEST_F(ParcelRouteTest, TheSchemeRefusesAnyoneButTheHostsOwnPage) {
    const std::string token = *parcels.park({1});
    const std::string uri = "leafdock://localhost/__bridge/parcels/" + token;
    using Headers = std::vector<std::pair<std::string, std::string>>;
    for (const Headers& headers : {
             Headers{{"Referer", kPage}},
             Headers{{"X-Leafdock-Key", "wrong"}, {"Referer", kPage}},
             Headers{{"X-Leafdock-Key", kKey}},
             Headers{{"X-Leafdock-Key", kKey}, {"Referer", "https://elsewhere.example/index.html"}},
             Headers{{"X-Leafdock-Key", kKey}, {"Referer", "leafdock://localhost.elsewhere/"}},
             Headers{{"X-Leafdock-Key", kKey}, {"Referer", kPage}, {"Origin", "https://elsewhere.example"}},
         }) {
        auto refused = request("GET", uri, headers);
        EXPECT_EQ(route.serve(refused)->status, 403) << headers.size();
    }
    // Header names are not case-sensitive; the refusals above left the parcel where it was.
    auto fetch = request("GET", uri, {{"x-leafdock-key", kKey}, {"referer", kPage}, {"Origin", kOrigin}});
    EXPECT_EQ(route.serve(fetch)->body, Bytes{1});
}

TEST_F(ParcelRouteTest, TheSocketReceivesAnUploadAndSendsAParcelOnce) {
    // On a socket the key travels in the query, next to the length the page announces, and the
    // origin comes with the handshake.
    auto upload = route.plan_socket({"/__bridge/parcels?key=k3y&length=3", kOrigin});
    auto* receiving = std::get_if<shell::ReceiveBytes>(&upload);
    ASSERT_NE(receiving, nullptr);
    EXPECT_EQ(receiving->expect, 3U);
    ASSERT_TRUE(receiving->store->append(Bytes{7, 8, 9}));
    // on_received takes over the filled store and answers the token under which it was parked.
    const std::string token = *receiving->on_received(std::move(receiving->store));

    auto download = route.plan_socket({"/__bridge/parcels/" + token + "?key=k3y", kOrigin});
    const auto* sending = std::get_if<shell::SendBytes>(&download);
    ASSERT_NE(sending, nullptr);
    EXPECT_EQ(bytes_of(sending->source), (Bytes{7, 8, 9}));
    EXPECT_TRUE(std::holds_alternative<shell::RefuseSocket>(
        route.plan_socket({"/__bridge/parcels/" + token + "?key=k3y", kOrigin})));
}

TEST_F(ParcelRouteTest, TheSocketRefusesAnyoneButTheHostsOwnPage) {
    const std::string token = *parcels.park({1});
    // One thing is wrong in each row: no key, a wrong key, a foreign or empty origin, an unknown
    // token, a negative or absent length, or an unknown address.
    for (const shell::SocketOpened& opened : {
             shell::SocketOpened{"/__bridge/parcels/" + token, kOrigin},
             shell::SocketOpened{"/__bridge/parcels/" + token + "?key=wrong", kOrigin},
             shell::SocketOpened{"/__bridge/parcels/" + token + "?key=k3y", "https://elsewhere.example"},
             shell::SocketOpened{"/__bridge/parcels/" + token + "?key=k3y", ""},
             shell::SocketOpened{"/__bridge/parcels/other?key=k3y", kOrigin},
             shell::SocketOpened{"/__bridge/parcels?key=k3y&length=-1", kOrigin},
             shell::SocketOpened{"/__bridge/parcels?key=k3y", kOrigin},
             shell::SocketOpened{"/elsewhere?key=k3y&length=1", kOrigin},
         }) {
        EXPECT_TRUE(std::holds_alternative<shell::RefuseSocket>(route.plan_socket(opened)))
            << opened.target << " " << opened.origin;
    }
    // The refused attempts must not use up the parcel: it can still be claimed.
    EXPECT_EQ(bytes_of(parcels.claim(token)), Bytes{1});
}

TEST_F(ParcelRouteTest, TheSocketNamesTheStatusThatRefusesItsHandshake) {
    struct Case {
        shell::SocketOpened opened;
        int status;
    };
    // The checks go from caller to address to length: at /elsewhere a wrong key gives 403 and a
    // good one gives 404. 2147483649 is one byte over 2 GiB. 5368709120 needs more than 32 bits:
    // cut to 32 it would be 1073741824 and look small enough.
    for (const Case& refused : std::vector<Case>{
             {{"/__bridge/parcels?key=wrong&length=1", kOrigin}, 403},
             {{"/__bridge/parcels?length=1", kOrigin}, 403},
             {{"/__bridge/parcels?key=k3y&length=1", "https://elsewhere.example"}, 403},
             {{"/elsewhere?key=wrong", kOrigin}, 403},
             {{"/elsewhere?key=k3y&length=1", kOrigin}, 404},
             {{"/__bridge/parcelsx?key=k3y&length=1", kOrigin}, 404},
             {{"/__bridge/parcels/unknown?key=k3y", kOrigin}, 404},
             {{"/__bridge/parcels?key=k3y&length=-1", kOrigin}, 400},
             {{"/__bridge/parcels?key=k3y", kOrigin}, 400},
             // 5 GiB: more than any parcel may hold, refused before a byte is stored.
             {{"/__bridge/parcels?key=k3y&length=5368709120", kOrigin}, 413},
             {{"/__bridge/parcels?key=k3y&length=2147483649", kOrigin}, 413},
         }) {
        const SocketPlan plan = route.plan_socket(refused.opened);
        const auto* refusal = std::get_if<shell::RefuseSocket>(&plan);
        ASSERT_NE(refusal, nullptr) << refused.opened.target;
        EXPECT_EQ(refusal->status, refused.status) << refused.opened.target << " " << refused.opened.origin;
    }
}

}  // namespace
}  // namespace leafdock::bridge

namespace leafdock::bridge {
namespace {

// A spool that takes `room` bytes and then fails as a full disk does, keeping what it had.
class SmallSpool final : public ByteStore {
public:
    explicit SmallSpool(std::size_t room) : room_(room) {}
    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return BorrowedBytes(bytes_).read_at(offset, into);
    }
    Result<void> append(std::span<const std::uint8_t> bytes) override {
        // The size never exceeds room_, so the subtraction cannot wrap. A piece that does not fit
        // is refused whole: with 3 MiB and 5 bytes of room, three pieces of 1 MiB fit and the
        // fourth is turned away although 5 bytes are left.
        if (bytes.size() > room_ - bytes_.size()) {
            return make_error("No space left on device");
        }
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }

private:
    std::size_t room_;
    Bytes bytes_;
};

Bytes counting(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t at = 0; at < length; ++at) {
        // The cast keeps the low eight bits: index 36 gives 255 and index 37 gives 262, stored as
        // 6.
        bytes[at] = static_cast<std::uint8_t>(at * 7 + 3);
    }
    return bytes;
}

constexpr std::size_t kPiece = 1 << 20;
// Six whole pieces, so the append loop never asks for a span past the end.
constexpr std::size_t kLength = 6 * kPiece;

TEST(HostUploadStore, AnUploadTheSpoolCannotTakeWaitsInMemory) {
    // A factory that returns an error and a spool that fails at append must look the same to the
    // uploader: the store is still made and each append succeeds. In the halfway case the first 3
    // MiB are already in the spool when it fails, and have to come back ahead of the rest.
    const struct {
        const char* name;
        MakeSpool make_spool;
    } cases[] = {
        {"a spool with room", [] { return Result<std::unique_ptr<ByteStore>>(std::make_unique<SmallSpool>(kLength)); }},
        {"no spool at all", [] { return Result<std::unique_ptr<ByteStore>>(make_error("No space left on device")); }},
        {"a spool full at once", [] { return Result<std::unique_ptr<ByteStore>>(std::make_unique<SmallSpool>(0)); }},
        {"a spool full halfway",
         [] { return Result<std::unique_ptr<ByteStore>>(std::make_unique<SmallSpool>(3 * kPiece + 5)); }},
    };
    const Bytes whole = counting(kLength);
    for (const auto& c : cases) {
        auto store = host_upload_store(kLength, c.make_spool);
        ASSERT_TRUE(store) << c.name;
        for (std::size_t at = 0; at < whole.size(); at += kPiece) {
            ASSERT_TRUE((*store)->append(std::span(whole).subspan(at, kPiece))) << c.name << " at " << at;
        }
        EXPECT_EQ(bytes_of(std::unique_ptr<ByteSource>(std::move(*store))), whole) << c.name;
    }
}

TEST_F(ParcelRouteTest, PastThePagesUploadsAtATimeBothRoadsRefuseWithAReason) {
    // A plan that receives bytes holds one upload place for as long as it lives; keeping the plans
    // here fills the limit, and dropping one frees a place though none of its bytes arrived.
    std::vector<shell::SocketPlan> held;
    for (std::size_t upload = 0; upload < ParcelLimits{}.uploads; ++upload) {
        held.push_back(route.plan_socket({"/__bridge/parcels?key=k3y&length=3", kOrigin}));
        ASSERT_TRUE(std::holds_alternative<shell::ReceiveBytes>(held.back())) << upload;
    }
    const SocketPlan refused = route.plan_socket({"/__bridge/parcels?key=k3y&length=3", kOrigin});
    ASSERT_TRUE(std::holds_alternative<shell::RefuseSocket>(refused));
    EXPECT_EQ(std::get<shell::RefuseSocket>(refused).status, 507);
    // The scheme counts the same uploads as the socket, so it refuses with 507 too, before reading
    // the body.
    auto post =
        unreadable("POST", "leafdock://localhost/__bridge/parcels", {{"X-Leafdock-Key", kKey}, {"Referer", kPage}});
    const auto answer = route.serve(post);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 507);
    EXPECT_NE(std::string(answer->body.begin(), answer->body.end()).find("uploads"), std::string::npos);
    // One upload done and written out makes room for the next.
    held.pop_back();
    EXPECT_TRUE(std::holds_alternative<shell::ReceiveBytes>(
        route.plan_socket({"/__bridge/parcels?key=k3y&length=3", kOrigin})));
}

}  // namespace
}  // namespace leafdock::bridge
