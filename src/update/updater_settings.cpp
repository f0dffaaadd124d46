/*
 * Refuses a configuration with an endpoint whose scheme is not https, unless its settings allow
 * insecure transport.
 */
#include "update/updater_settings.hpp"

#include <algorithm>

namespace leafdock::update {

std::string url_scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    std::string scheme(url.substr(0, colon));
    const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
    if (!valid) {
        return {};
    }
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return scheme;
}

Result<UpdaterSettings> check_updater_settings(UpdaterSettings settings) {
    if (!settings.dangerous_insecure_transport_protocol) {
        // An empty endpoint list passes, while an endpoint without a scheme is refused, because
        // its empty scheme differs from "https".
        for (const std::string& endpoint : settings.endpoints) {
            if (url_scheme(endpoint) != "https") {
                return make_error("The configured updater endpoint must use a secure protocol like `https`.");
            }
        }
    }
    return settings;
}

}  // namespace leafdock::update
