/*
 * Takes in and hands out byte parcels for the application's own page. A POST to the parcel path
 * parks the body and answers with a token; a GET of that path plus "/" and the token claims the
 * bytes. serve() returns nullopt for an address outside the parcel path, and answers a request it
 * refuses with a bare status: 403, 405 or 404.
 */
#include "host/parcel_route.hpp"

#include <algorithm>

#include "host/bridge.hpp"
#include "shell/navigation.hpp"

namespace leafdock::bridge {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Points into the request, so the result must not outlive its headers; the first match wins.
const std::string* header(const shell::SchemeRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (same_name(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

shell::SchemeResponse status_only(int status) {
    shell::SchemeResponse response;
    response.status = status;
    response.content_type = "text/plain";
    return response;
}

}  // namespace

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
    // Unlike Origin, Referer must be present: a request without it is refused even with the right
    // key.
    const std::string* referer = header(request, "Referer");
    return referer != nullptr && shell::is_same_origin(*referer, origin_);
}

std::optional<shell::SchemeResponse> ParcelRoute::serve(shell::SchemeRequest& request) {
    std::string_view uri = request.uri;
    if (!uri.starts_with(origin_) || !uri.substr(origin_.size()).starts_with(kParcelPath)) {
        return std::nullopt;
    }
    // With "/abc?x" after the parcel path, rest becomes "/abc". A longer name that merely begins
    // like the parcel path leaves no "/" in front and is turned away below as not a parcel
    // address.
    std::string_view rest = uri.substr(origin_.size() + kParcelPath.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!rest.empty() && !rest.starts_with('/')) {
        return std::nullopt;
    }
    // Checked before the method and the token, so a refused request neither parks nor claims
    // anything.
    if (!from_own_page(request)) {
        return status_only(403);
    }
    if (rest.empty() || rest == "/") {
        if (request.method != "POST") {
            return status_only(405);
        }
        shell::SchemeResponse response = status_only(200);
        const std::string token = parcels_.park(std::move(request.body));
        response.body.assign(token.begin(), token.end());
        return response;
    }
    if (request.method != "GET") {
        return status_only(405);
    }
    auto bytes = parcels_.claim(rest.substr(1));
    if (!bytes) {
        return status_only(404);
    }
    shell::SchemeResponse response;
    response.content_type = "application/octet-stream";
    // A parcel is fetched once; keeping a copy in the web view's cache would only hold memory.
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = std::move(*bytes);
    return response;
}

}  // namespace leafdock::bridge
