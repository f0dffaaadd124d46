#include "shell/windows/webview2_runtime.hpp"

#include <gtest/gtest.h>

#include <map>

namespace leafdock::shell::webview2 {
namespace {

class FakeRegistry final : public RuntimeRegistry {
public:
    explicit FakeRegistry(std::map<RegistryScope, ClientKey> keys) : keys_(std::move(keys)) {}
    [[nodiscard]] std::optional<ClientKey> client_key(RegistryScope scope) const override {
        auto found = keys_.find(scope);
        return found == keys_.end() ? std::nullopt : std::optional<ClientKey>(found->second);
    }

private:
    std::map<RegistryScope, ClientKey> keys_;
};

// The folder a choice names, or what else it is.
std::string described(const RuntimeChoice& choice) {
    if (std::holds_alternative<UseLoader>(choice)) {
        return "loader";
    }
    if (const auto* folder = std::get_if<UseRuntimeFolder>(&choice)) {
        return folder->folder;
    }
    return "missing";
}

constexpr const char* kMachine = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
constexpr const char* kUser = "C:\\Users\\a\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";

TEST(WebView2Runtime, IsChosenFromTheLoaderTheEnvironmentOrTheNewestInstall) {
    struct Case {
        const char* name;
        bool loader_beside_executable;
        const char* browser_folder;  // nullptr: not set
        std::map<RegistryScope, ClientKey> keys;
        std::string expected;
    };
    const ClientKey machine{kMachine, "120.0.2210.91"};
    const ClientKey newer_user{kUser, "121.0.2277.83"};
    const std::vector<Case> cases = {
        {"nothing installed", false, nullptr, {}, "missing"},
        {"per machine",
         false,
         nullptr,
         {{RegistryScope::machine_32bit_view, machine}},
         std::string(kMachine) + "\\120.0.2210.91"},
        {"32-bit Windows",
         false,
         nullptr,
         {{RegistryScope::machine, machine}},
         std::string(kMachine) + "\\120.0.2210.91"},
        {"the newest of two scopes",
         false,
         nullptr,
         {{RegistryScope::machine_32bit_view, machine}, {RegistryScope::user, newer_user}},
         std::string(kUser) + "\\121.0.2277.83"},
        {"versions compare as numbers",
         false,
         nullptr,
         {{RegistryScope::machine_32bit_view, {kMachine, "99.0.1.1"}}, {RegistryScope::user, {kUser, "100.0.0.1"}}},
         std::string(kUser) + "\\100.0.0.1"},
        {"an uninstalled runtime keeps version 0.0.0.0",
         false,
         nullptr,
         {{RegistryScope::machine_32bit_view, {kMachine, "0.0.0.0"}}},
         "missing"},
        {"a version that is none", false, nullptr, {{RegistryScope::user, {kUser, "121.0"}}}, "missing"},
        {"no location", false, nullptr, {{RegistryScope::user, {"", "121.0.2277.83"}}}, "missing"},
        {"the environment's folder before the registry",
         false,
         "D:\\Fixed\\WebView2",
         {{RegistryScope::user, newer_user}},
         "D:\\Fixed\\WebView2"},
        {"an empty environment variable counts as none",
         false,
         "",
         {{RegistryScope::user, newer_user}},
         std::string(kUser) + "\\121.0.2277.83"},
        {"the loader beside the executable first", true, "D:\\Fixed", {}, "loader"},
    };
    for (const Case& test_case : cases) {
        RuntimeHints hints;
        hints.loader_beside_executable = test_case.loader_beside_executable;
        if (test_case.browser_folder != nullptr) {
            hints.browser_folder = test_case.browser_folder;
        }
        EXPECT_EQ(described(choose_runtime(hints, FakeRegistry(test_case.keys))), test_case.expected) << test_case.name;
    }
}

TEST(WebView2Runtime, NamesTheEmbeddedBrowserLibraryOfAFolder) {
    EXPECT_EQ(embedded_browser_library({"C:\\R\\121.0.2277.83", "121.0.2277.83"}, "x64"),
              "C:\\R\\121.0.2277.83\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    EXPECT_EQ(embedded_browser_library({"D:\\Fixed\\", ""}, "arm64"),
              "D:\\Fixed\\EBWebView\\arm64\\EmbeddedBrowserWebView.dll");
}

TEST(WebView2Runtime, VersionsCompareByTheirFourNumbers) {
    EXPECT_EQ(compare_runtime_versions("1.2.3.4", "1.2.3.4"), 0);
    EXPECT_EQ(compare_runtime_versions("1.2.3.10", "1.2.3.9"), 1);
    EXPECT_EQ(compare_runtime_versions("9.0.0.0", "10.0.0.0"), -1);
    for (const char* odd :
         {"", "1.2.3", "1.2.3.4.5", "1.2.3.x", "1..2.3", "-1.2.3.4", "1.2.3.4 ", "99999999999.0.0.0"}) {
        EXPECT_EQ(compare_runtime_versions(odd, "1.2.3.4"), std::nullopt) << odd;
    }
}

}  // namespace
}  // namespace leafdock::shell::webview2
