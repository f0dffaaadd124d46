/*
 * Checks the steps from a package marker and system names to the chosen download. package_kind
 * reads the marker, os_word and arch_word normalise the platform names, target_keys joins such
 * words into lookup keys, and choose_package searches a manifest with them. The tests exercise
 * each step separately with fixed inputs.
 */
#include "update/targets.hpp"

#include <gtest/gtest.h>

namespace leafdock::update {
namespace {

// The three letters after the prefix must match exactly, in capitals and with nothing added or
// missing; anything else gives "unknown" rather than an error. The marker with KINDX has the right
// length of 27 and fails on the last character of the prefix alone.
TEST(Targets, ReadsThePackageKindMarker) {
    struct Case {
        std::string marker;
        const char* kind;
    };
    const std::string prefix(kPackageKindPrefix);
    for (const Case& c : std::initializer_list<Case>{
             {prefix + "NSS", "nsis"},
             {prefix + "MSI", "msi"},
             {prefix + "DEB", "deb"},
             {prefix + "RPM", "rpm"},
             {prefix + "APP", "appimage"},
             {prefix + "ZIP", "zip"},
             {prefix + "UNK", "unknown"},
             {prefix + "deb", "unknown"},
             {prefix + "DEBX", "unknown"},
             {prefix + "DE", "unknown"},
             {"__LEAFDOCK_PACKAGE_KINDXDEB", "unknown"},
             {"", "unknown"},
         }) {
        EXPECT_EQ(package_kind(c.marker), c.kind) << c.marker;
    }
    EXPECT_EQ(kPackageKindPrefix.size(), 24U);
}

// Different names for one architecture meet in one word, such as amd64 and x86_64, and armv7l
// loses its last letter. Names such as riscv64 and s390x come back unchanged.
TEST(Targets, NamesThePlatform) {
    EXPECT_EQ(os_word("Linux"), "linux");
    EXPECT_EQ(os_word("Darwin"), "darwin");
    EXPECT_EQ(os_word("MINGW64_NT-10.0"), "windows");
    EXPECT_EQ(arch_word("x86_64"), "x86_64");
    EXPECT_EQ(arch_word("amd64"), "x86_64");
    EXPECT_EQ(arch_word("aarch64"), "aarch64");
    EXPECT_EQ(arch_word("arm64"), "aarch64");
    EXPECT_EQ(arch_word("i686"), "i686");
    EXPECT_EQ(arch_word("armv7l"), "armv7");
    EXPECT_EQ(arch_word("riscv64"), "riscv64");
    EXPECT_EQ(arch_word("s390x"), "s390x");
}

TEST(Targets, ListsKeysMostSpecificFirst) {
    EXPECT_EQ(target_keys("linux", "x86_64", "deb"), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    EXPECT_EQ(target_keys("windows", "x86_64", "nsis"),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    // An unknown kind adds no key of its own, which leaves just the general one.
    EXPECT_EQ(target_keys("linux", "aarch64", "unknown"), (std::vector<std::string>{"linux-aarch64"}));
}

// Builds a manifest whose URLs end in their keys.
Manifest with_platforms(std::initializer_list<const char*> keys) {
    Manifest manifest;
    // Creates the empty map first, since platforms is optional and must hold a value before
    // entries can be added.
    manifest.platforms.emplace();
    for (const char* key : keys) {
        manifest.platforms->emplace(key, PlatformEntry{std::string("https://d/") + key, "s"});
    }
    return manifest;
}

// The order of the keys decides, not that of the manifest: with both entries present,
// linux-x86_64-deb wins. An explicit target replaces the keys altogether, so "custom" fails even
// where linux-x86_64 is available.
TEST(Targets, ChoosesThePackage) {
    const std::vector<std::string> keys = {"linux-x86_64-deb", "linux-x86_64"};
    struct Case {
        Manifest manifest;
        std::optional<std::string> target;
        const char* key;  // nullptr: fails with `message`
        const char* message;
    };
    // This manifest has no platforms map, just one package for everyone. The choice then succeeds
    // without a lookup and reports the explicit target, or else the first key.
    Manifest single;
    single.package = {"https://d/one", "s"};
    const std::vector<Case> cases = {
        {with_platforms({"linux-x86_64", "linux-x86_64-deb"}), std::nullopt, "linux-x86_64-deb", nullptr},
        {with_platforms({"linux-x86_64"}), std::nullopt, "linux-x86_64", nullptr},
        {with_platforms({"windows-x86_64"}), std::nullopt, nullptr,
         "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
        {with_platforms({"custom"}), "custom", "custom", nullptr},
        {with_platforms({"linux-x86_64"}), "custom", nullptr,
         "the platform `custom` was not found in the response `platforms` object"},
        {single, std::nullopt, "linux-x86_64-deb", nullptr},
        {single, "custom", "custom", nullptr},
    };
    for (const Case& c : cases) {
        auto chosen = choose_package(c.manifest, c.target, keys);
        if (c.key != nullptr) {
            ASSERT_TRUE(chosen) << chosen.error().message;
            // One side is a std::string, so this compares the text and not the pointers.
            EXPECT_EQ(chosen->key, c.key);
        } else {
            ASSERT_FALSE(chosen) << chosen->key;
            EXPECT_EQ(chosen.error().message, c.message);
        }
    }
}

}  // namespace
}  // namespace leafdock::update
