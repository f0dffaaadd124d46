/*
 * Decides by prefix comparison which addresses a frame may load.
 */
#include "shell/navigation.hpp"

namespace leafdock::shell {

bool is_same_origin(std::string_view uri, std::string_view origin) {
    // An empty origin would be a prefix of every address, so it matches nothing.
    if (origin.empty() || !uri.starts_with(origin)) {
        return false;
    }
    // "leafdock://localhost" must not admit "leafdock://localhost.evil" or "leafdock://localhost:81".
    return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
           uri[origin.size()] == '#';
}

bool navigation_allowed(std::string_view uri, std::string_view origin) {
    if (is_same_origin(uri, origin)) {
        return true;
    }
    if (uri.starts_with("blob:") && is_same_origin(uri.substr(5), origin)) {
        return true;
    }
    return uri == "about:blank" || uri == "about:srcdoc";
}

}  // namespace leafdock::shell
