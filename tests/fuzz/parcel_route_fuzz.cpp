// Drives the parcel route through both of its roads with a small script, one step a line:
//
//   S <origin> <target>   the page opens a loopback socket
//   D <bytes>             what a socket planned to receive gets (cut or padded to the announced length)
//   R <method> <uri>      a request of the host's scheme; the H, B and X lines after it belong to it
//   H <name>: <value>     one request header
//   B <bytes>             the request's body
//   X                     the request's body is too large to hold
//   W                     the host's timer sweeps, once now and once after every parcel's lifetime
//
// A model of the parked parcels follows every step: what goes out must be what was parked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/byte_parcels.hpp"
#include "bridge/parcel_route.hpp"
#include "fuzz_support.hpp"

namespace {

using leafdock::fuzz::as_bytes;
using leafdock::fuzz::expect;
using leafdock::fuzz::take_until;
namespace bridge = leafdock::bridge;
namespace shell = leafdock::shell;
using bridge::Bytes;

// The route is built with this key and the origin below, and the model compares against the same
// two constants. A script therefore has to spell them exactly to get past the sender checks.
constexpr std::string_view kKey = "K";
constexpr std::string_view kOrigin = "leafdock://localhost";
// A socket announcing more than this never gets its bytes here, as a page that stops sending would.
constexpr std::size_t kMaxReceived = 1U << 16U;

// The checks below are written apart from the product's code, so that the two can disagree.

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only and uses no locale, so "REFERER" equals "Referer" while bytes above 127
// must match exactly.
bool same_header_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// With duplicate headers the first one decides. The returned pointer aims into request.headers, so
// it holds only while the request lives and its headers stay unchanged; null means no such header,
// which differs from a header with an empty value.
const std::string* first_header(const shell::SchemeRequest& request, std::string_view name) {
    for (const auto& header : request.headers) {
        if (same_header_name(header.first, name)) {
            return &header.second;
        }
    }
    return nullptr;
}

bool of_own_origin(std::string_view uri) {
    if (!uri.starts_with(kOrigin)) {
        return false;
    }
    const std::string_view after = uri.substr(kOrigin.size());
    return after.empty() || after.front() == '/' || after.front() == '?' || after.front() == '#';
}

// The three headers are not treated alike: the key and the Referer must be present, while a
// missing Origin passes and only a wrong one is refused. The Referer may name any page of the
// origin, but the Origin header must equal it exactly.
bool from_own_page(const shell::SchemeRequest& request) {
    const std::string* key = first_header(request, bridge::kKeyHeader);
    const std::string* origin = first_header(request, "Origin");
    const std::string* referer = first_header(request, "Referer");
    return key != nullptr && *key == kKey && (origin == nullptr || *origin == kOrigin) && referer != nullptr &&
           of_own_origin(*referer);
}

// Returns the first pair whose name matches, as a view into the query and without
// percent-decoding. "key=" gives an empty value, a bare "key" counts as absent, and "key=a=b"
// gives "a=b" because the pair is split at its first equals sign.
std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
    std::string_view rest = query;
    bool more = !rest.empty();
    while (more) {
        // Asked before take_until shortens rest, since afterwards the separator that promises
        // another pair is gone.
        more = rest.find('&') != std::string_view::npos;
        const std::string_view pair = take_until(rest, '&');
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            return pair.substr(equals + 1);
        }
    }
    return std::nullopt;
}

// Accepts digits only: "007" is 7, while an empty text, a sign, a space or a value beyond
// std::size_t gives nothing.
std::optional<std::size_t> decimal(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::size_t>(c - '0');
        // Tests for overflow before multiplying, because unsigned arithmetic would wrap silently.
        // With a 64-bit size the largest value ends in ...1615: once value is 1844674407370955161,
        // a next digit of 5 still fits and a 6 is refused.
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Runs one route next to a model of what it should hold. A parcel enters the model when the route
// hands out its token and leaves it when it is fetched or swept, over either road, so a parcel
// uploaded by request can be fetched by socket and the other way round. An upload by socket takes
// two calls: open_socket keeps the route's callback and store, and receive uses them up.
class Session {
public:
    // Tokens are counted out as t0, t1 and so on, so a script can name a parcel before it exists
    // and a run repeats exactly. The callback captures this, so a Session must stay where it was
    // built.
    Session()
        : parcels_([this] { return "t" + std::to_string(next_token_++); }),
          route_(parcels_, std::string(kKey), std::string(kOrigin)) {}

    // Asks the route for its plan, then works out separately which plan was due. A length comes
    // back only if the socket is now waiting for bytes, and the caller may then call receive with
    // exactly that many; refusals and fetches return nothing.
    std::optional<std::size_t> open_socket(std::string_view origin, std::string_view target) {
        shell::SocketOpened opened;
        opened.origin = std::string(origin);
        opened.target = std::string(target);
        shell::SocketPlan plan = route_.plan_socket(opened);

        std::string_view rest = target;
        const std::string_view path = take_until(rest, '?');
        // Without a question mark the query is set to empty explicitly, so it does not depend on
        // what take_until leaves behind.
        const std::string_view query = target.find('?') == std::string_view::npos ? std::string_view{} : rest;
        const auto key = query_value(query, "key");
        const bool admitted = key && *key == kKey && origin == kOrigin && path.starts_with(bridge::kParcelPath);
        // The rest of the path picks the case: empty is an upload, "/t0" fetches the parcel t0,
        // and a longer name that merely shares the prefix, such as "x", falls through to the
        // refusal at the end.
        const std::string_view after = admitted ? path.substr(bridge::kParcelPath.size()) : std::string_view{};

        if (admitted && after.empty()) {
            const auto length = query_value(query, "length");
            const auto expected = length ? decimal(*length) : std::nullopt;
            if (!expected) {
                expect(std::holds_alternative<shell::RefuseSocket>(plan),
                       "an upload socket without a length is refused");
                return std::nullopt;
            }
            auto* receiving = std::get_if<shell::ReceiveBytes>(&plan);
            // The limit itself is still allowed; only a length above it must not lead to a
            // receiving plan.
            if (*expected > bridge::kMaxParcelBytes) {
                expect(receiving == nullptr, "an upload larger than any parcel is refused");
                return std::nullopt;
            }
            expect(receiving != nullptr && receiving->expect == *expected && receiving->on_received && receiving->store,
                   "an upload socket receives exactly the announced length");
            // The plan is local to this call, so the callback and the store are moved out to last
            // until the bytes arrive. A later upload socket replaces a pair that never received
            // anything.
            receiving_ = std::move(receiving->on_received);
            store_ = std::move(receiving->store);
            return *expected;
        }
        // A lone slash lands here too and looks up an empty token. park refuses empty tokens, so
        // that lookup finds nothing and the socket must be refused, whereas request treats the
        // same slash as the upload address.
        if (admitted && after.starts_with('/')) {
            const auto parked = model_.find(after.substr(1));
            if (parked == model_.end()) {
                expect(std::holds_alternative<shell::RefuseSocket>(plan), "a socket for no waiting parcel is refused");
            } else {
                const auto* sending = std::get_if<shell::SendBytes>(&plan);
                expect(sending != nullptr && sending->source &&
                           leafdock::read_all(*sending->source).value() == parked->second,
                       "a fetching socket sends the parcel as it was parked");
                // A parcel goes out once: with its token gone from the model, a second fetch must
                // be refused.
                model_.erase(parked);
            }
            return std::nullopt;
        }
        expect(std::holds_alternative<shell::RefuseSocket>(plan),
               "a socket without the key, of another origin or off the parcel path is refused");
        return std::nullopt;
    }

    // Finishes the upload that open_socket began. The bytes must already have the announced
    // length, which the caller sees to by resizing them.
    void receive(Bytes bytes) {
        expect(static_cast<bool>(receiving_), "bytes arrive only on a receiving socket");
        expect(store_->append(bytes).ok(), "a memory store takes the bytes");
        auto token = receiving_(std::move(store_));
        // Clears the callback so that a second delivery on the same socket trips the first check
        // instead of reusing a store that has been moved away.
        receiving_ = nullptr;
        expect(token.ok(), "a whole upload within the limits is parked");
        park(*token, std::move(bytes));
    }

    // Sends one request and then checks the answer in a fixed order: path, sender, upload or
    // fetch, method, and last the parcel. Each stage returns early, so a later check can rely on
    // the earlier ones. An empty optional as body stands for one that cannot be held, which
    // differs from a body of zero bytes.
    void request(std::string method, std::string uri, std::vector<std::pair<std::string, std::string>> headers,
                 std::optional<Bytes> body) {
        int reads = 0;
        shell::SchemeRequest request;
        request.uri = std::move(uri);
        request.method = std::move(method);
        request.headers = std::move(headers);
        // Counts the reads, so the checks can tell a refusal made before the body was touched from
        // one made after. It returns a copy because the original is still needed for the model,
        // and it holds references to locals, so it may be called only during this request.
        request.read_body = [&reads, &body]() -> Bytes {
            ++reads;
            if (!body) {
                throw std::bad_alloc();
            }
            return *body;
        };
        const auto answer = route_.serve(request);
        expect(reads <= 1, "a body is read at most once");

        const std::string_view address = request.uri;
        const std::string prefix = std::string(kOrigin) + std::string(bridge::kParcelPath);
        std::optional<std::string_view> rest;
        if (address.starts_with(prefix)) {
            rest = address.substr(prefix.size());
            // Cuts at the first question mark or fragment sign; if there is neither, find_first_of
            // gives npos and substr keeps the whole rest. "/t0?x" becomes "/t0".
            rest = rest->substr(0, rest->find_first_of("?#"));
            if (!rest->empty() && !rest->starts_with('/')) {
                // A name that only begins like the parcel path, with "x" directly after it, is a
                // different address and counts as off the path.
                rest.reset();
            }
        }
        if (!rest) {
            expect(reads == 0, "a request off the parcel path has its body left unread");
            // The sender is not considered here: a post gets 405 whoever sent it, and for other
            // methods the empty answer passes the request on.
            if (request.method == "POST") {
                expect(answer && answer->status == 405, "a post off the parcel path is refused");
            } else {
                expect(!answer, "a request off the parcel path is left to the assets");
            }
            return;
        }
        expect(answer.has_value(), "a request on the parcel path is answered");
        if (!from_own_page(request)) {
            expect(reads == 0 && answer->status == 403, "only the own page may use the parcel path");
            return;
        }
        if (rest->empty() || *rest == "/") {
            if (request.method != "POST") {
                expect(reads == 0 && answer->status == 405, "the upload address takes only posts");
                return;
            }
            expect(reads == 1, "the own page's upload is read");
            // The reader threw std::bad_alloc, which the route has to turn into a 413. Nothing was
            // parked, so the model stays as it was.
            if (!body) {
                expect(answer->status == 413, "a body too large to hold is refused");
                return;
            }
            expect(answer->status == 200, "the own page's upload is parked");
            // The answer's body is the new token, and the model files the uploaded bytes under it.
            park(std::string(answer->body.begin(), answer->body.end()), std::move(*body));
            return;
        }
        expect(reads == 0, "a fetch has its body left unread");
        if (request.method != "GET") {
            expect(answer->status == 405, "a parcel address takes only gets");
            return;
        }
        // Drops the slash and looks the token up letter for letter, with no percent-decoding.
        const auto parked = model_.find(rest->substr(1));
        if (parked == model_.end()) {
            expect(answer->status == 404, "a fetch of no waiting parcel is not found");
            return;
        }
        expect(answer->status == 200 && answer->body == parked->second, "a fetch hands out the parcel as parked");
        // Handing a parcel out uses it up, so asking again for the same token must give 404.
        model_.erase(parked);
    }

    // Sweeps twice with times passed in, so no waiting is needed. The first must drop nothing; the
    // second lies one second past the lifetime counted from now, which puts every parked parcel
    // beyond its limit. Its count must equal the model's size, because parcels already fetched may
    // not be counted again.
    void sweep() {
        const auto now = bridge::ByteParcels::Clock::now();
        expect(parcels_.sweep(now) == 0, "a sweep keeps the parcels still within their lifetime");
        const auto later = now + bridge::ByteParcels::kUnclaimedLifetime + std::chrono::seconds(1);
        expect(parcels_.sweep(later) == model_.size() && parcels_.size() == 0,
               "a sweep after the lifetime drops every unclaimed parcel");
        model_.clear();
    }

private:
    // Both roads end here after an upload. Comparing the sizes after the insertion also shows a
    // parcel that an earlier fetch left behind in the route.
    void park(const std::string& token, Bytes bytes) {
        expect(!token.empty() && !model_.contains(token), "every parcel gets a fresh token");
        model_.emplace(token, std::move(bytes));
        expect(parcels_.size() == model_.size(), "the route parks exactly the parcels it hands out tokens for");
    }

    // Declared before parcels_, whose token callback uses it, so the counter is initialised first.
    int next_token_ = 0;
    bridge::ByteParcels parcels_;
    bridge::ParcelRoute route_;
    // Set and used together with store_: both come from one receiving plan and are given up in
    // receive.
    std::function<leafdock::Result<std::string>(std::unique_ptr<leafdock::ByteStore>)> receiving_;
    std::unique_ptr<leafdock::ByteStore> store_;
    // The transparent comparison lets find take a string_view cut from a target without building a
    // string.
    std::map<std::string, Bytes, std::less<>> model_;
};

}  // namespace

// Each input gets a new Session, so no parcel carries over and a failing input can be replayed
// alone. The lines are views into data, which lives for the whole call, and they are gathered
// first so that a step can look ahead. A line with an unknown letter is skipped, as is a D, H, B
// or X without its leading step, so every input is a usable script.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view script = leafdock::fuzz::as_text(data, size);
    std::vector<std::string_view> lines;
    while (!script.empty()) {
        lines.push_back(take_until(script, '\n'));
    }

    Session session;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        std::string_view line = lines[at];
        const char step = line.empty() ? '\0' : line.front();
        // Drops the step letter and the character after it. The size is checked because substr
        // throws when it starts past the end, as it would at 2 on the one-letter line "W".
        line = line.substr(line.size() > 1 ? 2 : line.size());
        if (step == 'S') {
            const std::string_view origin = take_until(line, ' ');
            const auto expected = session.open_socket(origin, line);
            // The bytes must stand on the very next line. Otherwise the socket stays without them,
            // and a D line left over is skipped as an unknown step.
            if (expected && *expected <= kMaxReceived && at + 1 < lines.size() && lines[at + 1].starts_with("D")) {
                ++at;
                Bytes bytes = as_bytes(lines[at].substr(lines[at].size() > 1 ? 2 : lines[at].size()));
                // Fits the bytes to the announced length: with "D abc" a length of 2 keeps "ab",
                // and a length of 5 pads the end.
                bytes.resize(*expected);
                session.receive(std::move(bytes));
            }
        } else if (step == 'R') {
            const std::string_view method = take_until(line, ' ');
            std::vector<std::pair<std::string, std::string>> headers;
            std::optional<Bytes> body = Bytes{};
            // Takes in all the lines that belong to the request. If several set the body, the last
            // wins, so a B after an X makes it readable again.
            while (at + 1 < lines.size() && (lines[at + 1].starts_with('H') || lines[at + 1].starts_with('B') ||
                                             lines[at + 1].starts_with('X'))) {
                std::string_view part = lines[++at];
                const char kind = part.front();
                part = part.substr(part.size() > 1 ? 2 : part.size());
                if (kind == 'H') {
                    const std::string_view name = take_until(part, ':');
                    // Removes one space only, so any further leading spaces stay part of the
                    // value.
                    if (part.starts_with(' ')) {
                        part.remove_prefix(1);
                    }
                    headers.emplace_back(std::string(name), std::string(part));
                } else if (kind == 'B') {
                    body = as_bytes(part);
                } else {
                    body.reset();
                }
            }
            session.request(std::string(method), std::string(line), std::move(headers), std::move(body));
        } else if (step == 'W') {
            session.sweep();
        }
    }
    return 0;
}
