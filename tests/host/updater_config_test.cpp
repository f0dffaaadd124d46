#include "host/updater_config.hpp"

#include <gtest/gtest.h>

namespace leafdock {
namespace {

TEST(UpdaterConfig, TheCompiledInSectionIsAccepted) {
    auto settings = read_updater_settings(config::app_config().updater);
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->endpoints.size(), 2U);
    EXPECT_FALSE(settings->pubkey.empty());
}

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

TEST(UpdaterConfig, IdentityNamesTheRunningCopy) {
    auto identity = updater_identity(config::app_config(), {"linux", "x86_64"});
    ASSERT_TRUE(identity) << identity.error().message;
    EXPECT_EQ(update::version_text(identity->current_version), "0.1.0");
    EXPECT_EQ(identity->os, "linux");
    EXPECT_EQ(identity->arch, "x86_64");
    EXPECT_EQ(identity->package_kind, "deb");
}

}  // namespace
}  // namespace leafdock
