/*
 * Runs HTTP GET requests through libcurl and hands back the whole body in memory. http_get and
 * http_download each make a Transfer on their own stack and pass it to perform, which checks the
 * URL and headers, sets up one easy handle and blocks until libcurl is done. Meanwhile libcurl
 * calls receive, receive_header and progress on the same thread, and what they learn reaches
 * perform through the Transfer. A set observer marks a download: then a status outside 200 to 299
 * is an error, while http_get returns such a status as an ordinary answer.
 */
#include "update/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include "common/http_headers.hpp"
#include "update/http_status.hpp"
#include "update/updater_settings.hpp"

namespace leafdock::update {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl's global set-up is not safe to race with the first transfer of another thread.
void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer's state, shared with libcurl's callbacks. `body` collects the bytes either way;
// `piece` also hears of each one when the caller streams.
struct Transfer {
    CURL* curl = nullptr;
    std::string body;
    std::size_t limit = 0;
    // Set by receive before it answers 0: libcurl reports both refusals as the same write error,
    // and this flag and the next tell perform which it was.
    bool too_large = false;
    bool refused_status = false;
    bool started = false;
    std::optional<std::uint64_t> content_length;
    const DownloadObserver* observer = nullptr;
    std::stop_token stop;
};

bool successful(long status) { return status >= 200 && status <= 299; }

// libcurl's write callback, handed the body in pieces. Answering fewer bytes than were offered
// makes libcurl abort the transfer, which is how a bad status or an oversized body stops it early.
// Both checks come before the observer is told, so a refused piece is neither announced nor
// stored.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->observer != nullptr) {
        // A refused package's body is not a package: no event may announce it.
        long status = 0;
        curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
        if (!successful(status)) {
            transfer->refused_status = true;
            return 0;
        }
    }
    if (transfer->body.size() + bytes > transfer->limit) {
        transfer->too_large = true;
        return 0;
    }
    if (transfer->observer != nullptr && !transfer->started) {
        transfer->started = true;
        // Space is reserved only for a length within the limit, so a huge Content-Length does not
        // cause a huge allocation.
        if (transfer->content_length && *transfer->content_length <= transfer->limit) {
            transfer->body.reserve(*transfer->content_length);
        }
        transfer->observer->started(transfer->content_length);
    }
    transfer->body.append(data, bytes);
    if (transfer->observer != nullptr) {
        transfer->observer->progress(bytes);
    }
    return bytes;
}

// Header lines of every response the transfer meets, redirects included: only the last
// response's length counts.
std::size_t receive_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // A status line opens each response. Without the reset, a redirect's Content-Length of 154
    // would be announced for a final response that gives none.
    if (line.starts_with("HTTP/")) {
        transfer->content_length.reset();
        return line.size();
    }
    if (auto value = http::header_line_value(line, "Content-Length")) {
        transfer->content_length = parse_content_length(*value);
    }
    return line.size();
}

// libcurl calls this regularly, even while no data moves, and any answer but 0 aborts the
// transfer, so a stop request also ends a stalled download.
int progress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/, curl_off_t /*ulnow*/) {
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

const char* first_set(const EnvironmentLookup& lookup, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = lookup(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return nullptr;
}

// Refuses control characters, space, separators and bytes outside ASCII. A colon or line break let
// through here would change where the name ends once header_list joins name and value into one
// line.
bool valid_header_name(std::string_view name) {
    static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || kSeparators.find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Tab and bytes from 0x80 up pass; CR and LF do not, since they would start another header line.
// The cast matters where char is signed: there 0xE9 is negative and would fall below 0x20.
bool valid_header_value(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

Result<HeaderList> header_list(const Headers& headers) {
    HeaderList list;
    for (const auto& [name, value] : headers) {
        if (!valid_header_name(name)) {
            return make_error("invalid HTTP header name");
        }
        if (!valid_header_value(value)) {
            return make_error("failed to parse header value");
        }
        // "Name;" is libcurl's spelling of a header sent with an empty value.
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        // The first append turns a null list into a new head; later ones return the same head.
        // Hence release before reset: resetting directly would free the very list just grown. On
        // failure nothing has been released, so `list` still frees the earlier nodes.
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) {
            return make_error("out of memory while building the request headers");
        }
        (void)list.release();
        list.reset(grown);
    }
    return list;
}

// The size limit is named first, because libcurl's own text would only speak of a failed write.
// Next comes the detail from the error buffer, then the general text for the code.
Error transfer_error(const std::string& url, CURLcode code, const char* detail, const Transfer& transfer) {
    std::string reason = transfer.too_large ? "the response body exceeds " + std::to_string(transfer.limit) + " bytes"
                         : *detail != '\0'  ? std::string(detail)
                                            : std::string(curl_easy_strerror(code));
    return make_error("error sending request for url (" + url + "): " + reason);
}

}  // namespace

ProxyChoice proxy_from_environment(std::string_view scheme, const EnvironmentLookup& lookup) {
    const char* proxy = scheme == "https"  ? first_set(lookup, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                        : scheme == "http" ? first_set(lookup, {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
                                           : nullptr;
    const char* no_proxy = first_set(lookup, {"no_proxy", "NO_PROXY"});
    return ProxyChoice{proxy != nullptr ? proxy : "", no_proxy != nullptr ? no_proxy : ""};
}

Result<void> check_url(const std::string& url) {
    initialise_curl_once();
    UrlHandle handle(curl_url());
    if (!handle) {
        return make_error("out of memory while parsing a URL");
    }
    const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
    if (code != CURLUE_OK) {
        return make_error(std::string(curl_url_strerror(code)) + ": " + url);
    }
    return {};
}

namespace {

// Where the request may go: its schemes, redirects, proxy and the certificates it trusts.
void set_route(CURL* curl, const HttpRequest& request, const ProxyChoice& proxy) {
    // The same list binds redirects, so a request limited to https fails when a server redirects
    // it to http.
    const char* protocols = request.allow_plain_http ? "http,https" : "https";
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirects);
    // Set on every request, even when no proxy was chosen, so that libcurl does not read the proxy
    // variables itself.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, request.accept_invalid_certs ? 0L : 1L);
    // 2 is libcurl's value for checking that the certificate names the host. It is separate from
    // the chain check above, so either can be relaxed alone.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, request.accept_invalid_hostnames ? 0L : 2L);
    if (request.extra_ca_file) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.extra_ca_file->c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, request.extra_ca_file->c_str());
    }
}

// How long the request may take and how large its body may grow.
void set_limits(CURL* curl, const HttpRequest& request) {
    if (request.timeout) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    }
    if (request.connect_timeout) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    }
    if (request.low_speed) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.low_speed->bytes_per_second);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed->duration.count()));
    }
    // Refuses a body whose announced length is too large before reading it; receive still counts,
    // for lengths that are missing or grow when decoded.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
}

// Where the headers, the body and the progress go: into `transfer`.
void set_receivers(CURL* curl, Transfer& transfer) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receive_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // Unless this is 0, libcurl leaves the progress callback uncalled and stop requests would go
    // unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
}

// The shared road of both kinds of request: libcurl set up from `request`, the body into
// `transfer`. Answers the final status.
Result<long> perform(const HttpRequest& request, Transfer& transfer) {
    initialise_curl_once();
    LEAFDOCK_TRY_VOID(check_url(request.url));
    // Declared before `easy` and so destroyed after it: libcurl keeps a pointer to the list, not a
    // copy.
    LEAFDOCK_TRY(const auto headers, header_list(request.headers));
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        return make_error("unable to start an HTTP transfer");
    }
    CURL* curl = easy.get();
    transfer.curl = curl;
    transfer.limit = request.max_body_bytes;
    std::array<char, CURL_ERROR_SIZE> detail{};
    const ProxyChoice proxy =
        request.proxy
            ? ProxyChoice{*request.proxy, ""}
            : proxy_from_environment(url_scheme(request.url), [](const char* name) { return std::getenv(name); });
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail.data());
    // A package's bytes are counted as they travel, so they travel as they are.
    if (transfer.observer == nullptr) {
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    }
    set_route(curl, request, proxy);
    set_limits(curl, request);
    set_receivers(curl, transfer);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A refused status goes first, as its code is only the write error that receive caused. The
    // second half catches a failure without a body, such as an empty 404, where receive had
    // nothing to refuse.
    if (transfer.refused_status || (code == CURLE_OK && transfer.observer != nullptr && !successful(status))) {
        return make_error("`Download request failed with status: " + status_text(status) + "`");
    }
    if (code != CURLE_OK) {
        return transfer_error(request.url, code, detail.data(), transfer);
    }
    return status;
}

}  // namespace

Result<HttpResponse> http_get(const HttpRequest& request, std::stop_token stop) {
    Transfer transfer;
    transfer.stop = std::move(stop);
    auto status = perform(request, transfer);
    if (!status) {
        return status.error();
    }
    return HttpResponse{.status = *status, .body = std::move(transfer.body)};
}

Result<std::string> http_download(const HttpRequest& request, const DownloadObserver& observer, std::stop_token stop) {
    Transfer transfer;
    transfer.observer = &observer;
    transfer.stop = std::move(stop);
    auto status = perform(request, transfer);
    if (!status) {
        return status.error();
    }
    return std::move(transfer.body);
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (value.starts_with('+')) {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests length * 10 + digit before computing it. For 18446744073709551616 the last step
        // has length 1844674407370955161 and digit 6; the bound is 1844674407370955160, so the
        // value is refused. With a final 5 the bound equals the length and it passes.
        if (length > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        length = length * 10 + digit;
    }
    return length;
}

}  // namespace leafdock::update
