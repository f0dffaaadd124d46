#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace leafdock::update {

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
};

// The scheme of a URL in lower case, as a URL parser stores it; empty when there is none.
std::string url_scheme(std::string_view url);

// Checked once at start-up, so that a build with a plain-http endpoint never runs.
Result<UpdaterSettings> check_updater_settings(UpdaterSettings settings);

}  // namespace leafdock::update
