/*
 * The tests feed choose_runtime with hints about the process and a registry held in two maps, then
 * compare the choice, flattened to text, with the expected text. The rest covers what the choice
 * leads to and rests on: the path of the browser library inside a chosen folder, and the numeric
 * comparison of versions. No real registry or disk content is set up, so the folders named here
 * need not exist.
 */
#include "shell/windows/webview2_runtime.hpp"

#include <gtest/gtest.h>

#include <map>

namespace leafdock::shell::webview2 {
namespace {

// Folders by scope and channel, and the installed-check's versions by scope.
class FakeRegistry final : public RuntimeRegistry {
public:
    using Folders = std::map<std::pair<RegistryScope, ReleaseChannel>, std::string>;
    using Versions = std::map<RegistryScope, std::string>;
    FakeRegistry(Folders folders, Versions versions) : folders_(std::move(folders)), versions_(std::move(versions)) {}
    [[nodiscard]] std::optional<std::string> runtime_folder(RegistryScope scope,
                                                            ReleaseChannel channel) const override {
        // A missing entry comes back as nullopt, so a case lists just what is installed and leaves
        // the other scopes and channels out.
        auto found = folders_.find({scope, channel});
        return found == folders_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    [[nodiscard]] std::optional<std::string> installed_version(RegistryScope scope) const override {
        auto found = versions_.find(scope);
        return found == versions_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

private:
    Folders folders_;
    Versions versions_;
};

// What a choice names: "loader", "missing", "unlocated <version>", or the folder and its type.
std::string described(const RuntimeChoice& choice) {
    // The alternatives with data are unpacked by get_if; what matches none of the three tests is
    // described as missing, so a new alternative would also read as missing until it gets a
    // branch.
    if (std::holds_alternative<UseLoader>(choice)) {
        return "loader";
    }
    if (const auto* folder = std::get_if<UseRuntimeFolder>(&choice)) {
        return folder->folder + (folder->type == RuntimeType::fixed_version ? " (fixed)" : " (evergreen)");
    }
    if (const auto* unlocated = std::get_if<RuntimeUnlocated>(&choice)) {
        return "unlocated " + unlocated->version;
    }
    return "missing";
}

constexpr const char* kMachine = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
constexpr const char* kUser = "C:\\Users\\a\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.2277.83";
constexpr const char* kBeta = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView Beta\\Application\\122.0.2365.8";

// Together the cases fix the order of precedence: a loader beside the executable, then the folder
// from the environment, then the registry's folders, then a bare installed version. Among registry
// folders the more stable channel wins first, and the version decides between machine and user
// within one channel: 121.0.2277.83 beats 120.0.2210.91, yet stable 120 beats canary 130.
TEST(WebView2Runtime, IsFoundAsTheLoaderFindsIt) {
    using enum RegistryScope;
    using enum ReleaseChannel;
    struct Case {
        const char* name;
        bool loader_beside_executable;
        const char* browser_folder;  // nullptr: not set
        FakeRegistry::Folders folders;
        FakeRegistry::Versions versions;
        std::string expected;
    };
    const std::string per_machine = std::string(kMachine) + " (evergreen)";
    const std::vector<Case> cases = {
        {"nothing installed", false, nullptr, {}, {}, "missing"},
        {"per machine", false, nullptr, {{{RegistryScope::machine, stable}, kMachine}}, {}, per_machine},
        {"the newer of machine and user",
         false,
         nullptr,
         {{{RegistryScope::machine, stable}, kMachine}, {{user, stable}, kUser}},
         {},
         std::string(kUser) + " (evergreen)"},
        {"versions compare as numbers",
         false,
         nullptr,
         {{{RegistryScope::machine, stable}, "C:\\R\\99.0.1.1"}, {{user, stable}, "C:\\R\\100.0.0.1"}},
         {},
         "C:\\R\\100.0.0.1 (evergreen)"},
        {"a less stable channel where stable has none",
         false,
         nullptr,
         {{{user, beta}, kBeta}},
         {},
         std::string(kBeta) + " (evergreen)"},
        {"the most stable channel, even when older",
         false,
         nullptr,
         {{{RegistryScope::machine, stable}, kMachine}, {{user, canary}, "C:\\C\\130.0.0.1"}},
         {},
         per_machine},
        {"a folder not named by a version", false, nullptr, {{{user, stable}, "C:\\R\\Application"}}, {}, "missing"},
        {"a runtime older than the loader takes",
         false,
         nullptr,
         {{{user, stable}, "C:\\R\\85.0.564.70"}},
         {},
         "missing"},
        {"a trailing backslash",
         false,
         nullptr,
         {{{user, stable}, "C:\\R\\121.0.2277.83\\"}},
         {},
         "C:\\R\\121.0.2277.83\\ (evergreen)"},
        {"installed by the installed-check, no folder recorded",
         false,
         nullptr,
         {},
         {{user, "121.0.2277.83"}},
         "unlocated 121.0.2277.83"},
        {"uninstalled: version 0.0.0.0", false, nullptr, {}, {{RegistryScope::machine, "0.0.0.0"}}, "missing"},
        {"an installed-check that is no version", false, nullptr, {}, {{user, "121.0"}}, "missing"},
        {"the environment's folder before the registry",
         false,
         "D:\\Fixed\\WebView2",
         {{{user, stable}, kUser}},
         {},
         "D:\\Fixed\\WebView2 (fixed)"},
        {"a relative folder is read from the executable's",
         false,
         "runtime\\130.0.0.1",
         {},
         {},
         "C:\\Apps\\Leafdock\\runtime\\130.0.0.1 (fixed)"},
        {"a UNC folder", false, "\\\\server\\share\\WebView2", {}, {}, "\\\\server\\share\\WebView2 (fixed)"},
        {"an empty environment variable counts as none",
         false,
         "",
         {{{RegistryScope::machine, stable}, kMachine}},
         {},
         per_machine},
        {"the loader beside the executable first", true, "D:\\Fixed", {{{user, stable}, kUser}}, {}, "loader"},
    };
    for (const Case& test_case : cases) {
        RuntimeHints hints;
        hints.loader_beside_executable = test_case.loader_beside_executable;
        // A null pointer leaves the hint unset, while "" sets it to an empty string, so the two
        // reach choose_runtime as different inputs and both have to fall through to the registry.
        if (test_case.browser_folder != nullptr) {
            hints.browser_folder = test_case.browser_folder;
        }
        hints.executable_folder = "C:\\Apps\\Leafdock\\";
        EXPECT_EQ(described(choose_runtime(hints, FakeRegistry(test_case.folders, test_case.versions))),
                  test_case.expected)
            << test_case.name;
    }
}

// The first folder has no trailing backslash and the second has one; both paths must come out with
// exactly one separator before EBWebView.
TEST(WebView2Runtime, NamesTheEmbeddedBrowserLibraryOfAFolder) {
    EXPECT_EQ(embedded_browser_library({"C:\\R\\121.0.2277.83", RuntimeType::evergreen, "121.0.2277.83"}, "x64"),
              "C:\\R\\121.0.2277.83\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    EXPECT_EQ(embedded_browser_library({"D:\\Fixed\\", RuntimeType::fixed_version, ""}, "arm64"),
              "D:\\Fixed\\EBWebView\\arm64\\EmbeddedBrowserWebView.dll");
}

// The result is 1, 0 or -1 for the left version against the right. Both unequal pairs would come
// out the other way if compared as text: 10 against 9 in the last place, 9 against 10 in the
// first.
TEST(WebView2Runtime, VersionsCompareByTheirFourNumbers) {
    EXPECT_EQ(compare_runtime_versions("1.2.3.4", "1.2.3.4"), 0);
    EXPECT_EQ(compare_runtime_versions("1.2.3.10", "1.2.3.9"), 1);
    EXPECT_EQ(compare_runtime_versions("9.0.0.0", "10.0.0.0"), -1);
    // Anything but four plain numbers has no order at all, so the answer is nullopt rather than a
    // guess: too few or too many parts, an empty part, a sign, a trailing space, or a number too
    // large for 32 bits.
    for (const char* odd :
         {"", "1.2.3", "1.2.3.4.5", "1.2.3.x", "1..2.3", "-1.2.3.4", "1.2.3.4 ", "99999999999.0.0.0"}) {
        EXPECT_EQ(compare_runtime_versions(odd, "1.2.3.4"), std::nullopt) << odd;
    }
}

}  // namespace
}  // namespace leafdock::shell::webview2
