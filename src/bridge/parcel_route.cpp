#include "bridge/parcel_route.hpp"

#include <charconv>
#include <new>

#include "bridge/bridge.hpp"
#include "common/http_headers.hpp"
#include "shell/navigation.hpp"
#include "shell/spool_file.hpp"

namespace leafdock::bridge {

namespace {

using bridge::Bytes;

const std::string* header(const shell::SchemeRequest& request, std::string_view name) {
    return http::find_header(request.headers, name);
}

shell::SchemeResponse status_only(int status) {
    shell::SchemeResponse response;
    response.status = status;
    response.content_type = "text/plain";
    return response;
}

// A refusal that names its reason, for the page to show.
shell::SchemeResponse refusal(int status, const Error& error) {
    shell::SchemeResponse response = status_only(status);
    response.body.assign(error.message.begin(), error.message.end());
    return response;
}

// The value of `name` in a query of plain name=value pairs; the bridge puts nothing there that needs escaping.
std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            return pair.substr(equals + 1);
        }
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::size_t> parse_length(std::string_view text) {
    std::size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

shell::SocketPlan ParcelRoute::plan_socket(const shell::SocketOpened& opened) {
    std::string_view target = opened.target;
    auto question = target.find('?');
    std::string_view path = target.substr(0, question);
    std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    auto key = query_value(query, "key");
    // The web view always names the page's origin in a WebSocket handshake.
    if (!key || !keys_equal(*key, key_) || opened.origin != origin_) {
        return shell::RefuseSocket{403};
    }
    if (!path.starts_with(kParcelPath)) {
        return shell::RefuseSocket{404};
    }
    std::string_view rest = path.substr(kParcelPath.size());
    if (rest.empty()) {
        auto length = query_value(query, "length");
        auto expect = length ? parse_length(*length) : std::nullopt;
        if (!expect) {
            return shell::RefuseSocket{400};
        }
        if (*expect > kMaxParcelBytes) {
            return shell::RefuseSocket{413};
        }
        auto store = parcels_.count_upload([&]() -> Result<std::unique_ptr<ByteStore>> {
            if (make_store_) {
                return make_store_(*expect);
            }
            return std::unique_ptr<ByteStore>(std::make_unique<MemoryBytes>());
        });
        if (!store) {
            // The page then takes the scheme, which names the reason.
            return shell::RefuseSocket{507};
        }
        return shell::ReceiveBytes{
            .expect = *expect, .store = std::move(*store), .on_received = [this](std::unique_ptr<ByteStore> bytes) {
                return parcels_.park(std::move(bytes));
            }};
    }
    if (!rest.starts_with('/')) {
        return shell::RefuseSocket{404};
    }
    if (auto bytes = parcels_.claim(rest.substr(1))) {
        return shell::SendBytes{std::move(bytes)};
    }
    return shell::RefuseSocket{404};
}

namespace {

// An upload spooled to disk until the spool fails it, as a full temporary folder does: then what
// it took so far and the rest wait in memory.
class SpoolOrMemory final : public ByteStore {
public:
    // Without a spool, the upload starts in memory.
    explicit SpoolOrMemory(std::unique_ptr<ByteStore> spool) : spool_(std::move(spool)) {}

    [[nodiscard]] std::uint64_t size() const override { return current().size(); }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return current().read_at(offset, into);
    }
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> contiguous() const override {
        return current().contiguous();
    }
    Result<void> append(std::span<const std::uint8_t> bytes) override {
        if (spool_) {
            const std::uint64_t before = spool_->size();
            auto spooled = spool_->append(bytes);
            if (spooled) {
                return spooled;
            }
            // A failed append leaves the bytes that came before it.
            std::vector<std::uint8_t> taken(static_cast<std::size_t>(before));
            auto filled = spool_->read_at(0, taken);
            if (!filled || *filled != taken.size()) {
                return spooled;
            }
            memory_ = std::make_unique<MemoryBytes>(std::move(taken));
            spool_.reset();
        }
        return memory_->append(bytes);
    }

private:
    [[nodiscard]] const ByteStore& current() const { return spool_ ? *spool_ : *memory_; }
    ByteStore& current() { return spool_ ? *spool_ : *memory_; }

    std::unique_ptr<ByteStore> spool_;
    std::unique_ptr<MemoryBytes> memory_ = std::make_unique<MemoryBytes>();
};

}  // namespace

Result<std::unique_ptr<ByteStore>> host_upload_store(std::uint64_t length, const MakeSpool& make_spool) {
    if (length <= kSpooledUploadBytes) {
        return std::unique_ptr<ByteStore>(std::make_unique<MemoryBytes>());
    }
    auto spool = make_spool();
    if (length > kMemoryFallbackBytes) {
        return spool;
    }
    return std::unique_ptr<ByteStore>(std::make_unique<SpoolOrMemory>(spool ? std::move(*spool) : nullptr));
}

bool ParcelRoute::from_own_page(const shell::SchemeRequest& request) const {
    const std::string* key = header(request, kKeyHeader);
    if (key == nullptr || !keys_equal(*key, key_)) {
        return false;
    }
    // WebKit names the sending page in Referer; it sends Origin only across origins, and then it must be ours.
    const std::string* origin = header(request, "Origin");
    if (origin != nullptr && *origin != origin_) {
        return false;
    }
    const std::string* referer = header(request, "Referer");
    return referer != nullptr && shell::is_same_origin(*referer, origin_);
}

std::optional<shell::SchemeResponse> ParcelRoute::serve(shell::SchemeRequest& request) {
    std::string_view uri = request.uri;
    std::optional<std::string_view> rest;
    if (uri.starts_with(origin_) && uri.substr(origin_.size()).starts_with(kParcelPath)) {
        rest = uri.substr(origin_.size() + kParcelPath.size());
        rest = rest->substr(0, rest->find_first_of("?#"));
        if (!rest->empty() && !rest->starts_with('/')) {
            rest.reset();
        }
    }
    if (!rest) {
        // Only byte uploads carry a body; nothing else may make the host read one.
        return request.method == "POST" ? std::optional(status_only(405)) : std::nullopt;
    }
    if (!from_own_page(request)) {
        return status_only(403);
    }
    if (rest->empty() || *rest == "/") {
        if (request.method != "POST") {
            return status_only(405);
        }
        // The body is read only once the upload is counted, so that a page past its uploads costs
        // no memory.
        int status = 507;
        auto store = parcels_.count_upload([&]() -> Result<std::unique_ptr<ByteStore>> {
            Bytes body;
            try {
                body = request.read_body ? request.read_body() : Bytes{};
            } catch (const std::bad_alloc&) {
                body.clear();
                status = 413;
            }
            if (status == 413 || body.size() > kMaxParcelBytes) {
                status = 413;
                return make_error("the bytes are larger than any file the page may write");
            }
            return std::unique_ptr<ByteStore>(std::make_unique<MemoryBytes>(std::move(body)));
        });
        if (!store) {
            return status == 413 ? status_only(413) : refusal(status, store.error());
        }
        auto token = parcels_.park(std::move(*store));
        if (!token) {
            return refusal(507, token.error());
        }
        shell::SchemeResponse response = status_only(200);
        response.body.assign(token->begin(), token->end());
        return response;
    }
    if (request.method != "GET") {
        return status_only(405);
    }
    auto bytes = parcels_.claim(rest->substr(1));
    if (!bytes) {
        return status_only(404);
    }
    // The scheme answers from one buffer: this road is the fallback, and the fast one reads in pieces.
    auto whole = read_all(*bytes);
    if (!whole) {
        return status_only(500);
    }
    shell::SchemeResponse response;
    response.content_type = "application/octet-stream";
    // A parcel is fetched once; keeping a copy in the web view's cache would only hold memory.
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = std::move(*whole);
    return response;
}

}  // namespace leafdock::bridge
