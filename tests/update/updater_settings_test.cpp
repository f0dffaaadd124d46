/*
 * Checks which update endpoints the settings accept: each must use https unless insecure transport
 * is allowed, and a refusal gives one fixed message.
 */
#include "update/updater_settings.hpp"

#include <gtest/gtest.h>

namespace leafdock::update {
namespace {

TEST(UpdaterSettings, EndpointsMustUseHttpsUnlessAllowed) {
    struct Case {
        std::vector<std::string> endpoints;
        bool insecure_allowed;
        bool accepted;
    };
    // One bad endpoint refuses the whole list, even after a good one. The scheme is compared
    // without regard to case, and an empty list passes because it holds nothing to refuse.
    for (const Case& c : std::initializer_list<Case>{
             {{"https://cdn.example/leafdock/latest.json", "https://u.example/leafdock/latest.json"}, false, true},
             {{"HTTPS://cdn.example/latest.json"}, false, true},
             {{}, false, true},
             {{"https://cdn.example/latest.json", "http://u.example/latest.json"}, false, false},
             {{"http://u.example/latest.json"}, true, true},
             {{"ftp://u.example/latest.json"}, false, false},
             {{"cdn.example/latest.json"}, false, false},
             {{""}, false, false},
         }) {
        UpdaterSettings settings;
        settings.endpoints = c.endpoints;
        settings.dangerous_insecure_transport_protocol = c.insecure_allowed;
        auto checked = check_updater_settings(settings);
        // The failure text shows the last endpoint; calling back() on an empty list would be
        // undefined.
        EXPECT_EQ(checked.ok(), c.accepted) << (c.endpoints.empty() ? "" : c.endpoints.back());
        if (!checked) {
            EXPECT_EQ(checked.error().message,
                      "The configured updater endpoint must use a secure protocol like `https`.");
        }
    }
}

}  // namespace
}  // namespace leafdock::update
