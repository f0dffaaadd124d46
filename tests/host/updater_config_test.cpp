/*
 * Checks how the application's configuration becomes the updater's settings and identity.
 * read_updater_settings either accepts a section or returns an error message, and updater_identity
 * combines the configuration with an operating system and architecture. The tests start from the
 * compiled-in configuration and alter only copies of it.
 */
#include "host/updater_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "update/targets.hpp"

namespace leafdock {
namespace {

TEST(UpdaterConfig, TheCompiledInSectionIsAccepted) {
    auto settings = read_updater_settings(config::app_config().updater);
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->endpoints.size(), 2U);
    EXPECT_FALSE(settings->pubkey.empty());
}

// One plain http endpoint is enough to refuse the section, even though the other is left as
// configured. Writing to index 1 relies on the two endpoints that the test above expects. The same
// section passes once the flag is set, so the refusal came from the protocol alone.
TEST(UpdaterConfig, APlainHttpEndpointIsRejectedUnlessAllowed) {
    config::UpdaterConfig section = config::app_config().updater;
    section.endpoints[1] = "http://updates.example/leafdock/latest.json";
    section.dangerous_insecure_transport_protocol = false;
    auto settings = read_updater_settings(section);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message, "The configured updater endpoint must use a secure protocol like `https`.");
    section.dangerous_insecure_transport_protocol = true;
    EXPECT_TRUE(read_updater_settings(section));
}

// The system and architecture are passed in rather than detected, so the result is the same on
// every build machine.
TEST(UpdaterConfig, IdentityNamesTheRunningCopy) {
    auto identity = updater_identity(config::app_config(), {"linux", "x86_64"});
    ASSERT_TRUE(identity) << identity.error().message;
    EXPECT_EQ(update::version_text(identity->current_version), "0.1.0");
    EXPECT_EQ(identity->os, "linux");
    EXPECT_EQ(identity->arch, "x86_64");
    // The kind this build is shipped as: "deb" for Linux's default, "nsis" for the Windows installer.
    EXPECT_EQ(identity->package_kind,
              update::package_kind(std::string(update::kPackageKindPrefix) + LEAFDOCK_BUILT_PACKAGE_KIND));
    // The kind is read in any letter case and comes out in lower case.
    EXPECT_EQ(update::package_kind(std::string(update::kPackageKindPrefix) + "DEB"), "deb");
    EXPECT_EQ(identity->user_agent, "leafdock-updater/0.1.0");
}

// The agent is the package word, "-updater/" and the version in full: the pre-release and build
// parts of "2.3.4-beta.1+7" are kept.
TEST(UpdaterConfig, TheUserAgentNamesThePackageAndVersion) {
    struct Case {
        std::string_view package_word;
        std::string_view version;
        std::string_view user_agent;
    };
    for (const Case& c : {Case{"leafdock", "0.1.0", "leafdock-updater/0.1.0"},
                          Case{"leafdock", "2.3.4-beta.1+7", "leafdock-updater/2.3.4-beta.1+7"},
                          Case{"otherdock", "10.0.0", "otherdock-updater/10.0.0"}}) {
        config::Identity identity = config::app_config().identity;
        identity.package_word = c.package_word;
        identity.version = c.version;
        EXPECT_EQ(updater_user_agent(identity), c.user_agent) << c.package_word << " " << c.version;

        // Sends the same identity through updater_identity as well, so the text built directly and
        // the one in the finished identity cannot drift apart.
        config::AppConfig app = config::app_config();
        app.identity = identity;
        auto host = updater_identity(app, {"linux", "x86_64"});
        ASSERT_TRUE(host) << host.error().message;
        EXPECT_EQ(host->user_agent, c.user_agent);
    }
}

}  // namespace
}  // namespace leafdock
