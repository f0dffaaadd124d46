/*
 * Checks the path from a response body to an update manifest: the body is first parsed as JSON
 * under limits on size and depth, then decoded into version, notes, date and packages. Accepted
 * manifests are compared field by field and refused ones by their exact message, so a change of
 * wording in the decoder shows up here.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace leafdock::update {
namespace {

// Runs both stages as one; an error from parsing is returned as it is, and decoding is then not
// tried.
Result<Manifest> decoded(std::string_view body) {
    auto json = parse_json_body(body);
    if (!json) {
        return json.error();
    }
    return decode_manifest(*json);
}

TEST(Manifest, DecodesTheSinglePackageForm) {
    auto manifest = decoded(
        R"({"version":"v0.2.0","notes":"Fixes","pub_date":"2020-06-22T19:25:57Z","url":"https://d/p.deb","signature":"sig"})");
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(version_text(manifest->version), "0.2.0");
    EXPECT_EQ(manifest->notes, "Fixes");
    ASSERT_TRUE(manifest->pub_date);
    EXPECT_EQ(manifest->pub_date->year, 2020);
    EXPECT_FALSE(manifest->platforms);
    EXPECT_EQ(manifest->package, (PlatformEntry{"https://d/p.deb", "sig"}));
    EXPECT_EQ(manifest->raw["notes"], "Fixes");
}

TEST(Manifest, NameStandsForVersionAndPlatformsOverrideTheTopLevelPackage) {
    // The top-level url has no signature beside it, which would be an error in the single-package
    // form; with platforms present it does not matter.
    auto manifest = decoded(
        R"({"name":"0.3.0","url":"ignored","platforms":{"linux-x86_64":{"url":"https://d/a","signature":"s"}}})");
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(version_text(manifest->version), "0.3.0");
    EXPECT_FALSE(manifest->notes);
    EXPECT_FALSE(manifest->pub_date);
    ASSERT_TRUE(manifest->platforms);
    EXPECT_EQ(manifest->platforms->at("linux-x86_64"), (PlatformEntry{"https://d/a", "s"}));
}

TEST(Manifest, FailureTexts) {
    struct Case {
        const char* body;
        const char* message;
    };
    // Each body has a single fault, so the message expected does not depend on the order in which
    // the fields are checked. A version needs all three numbers, so 0.2 ends too early.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"version":"0.2.0","signature":"s"})", "the `url` field was not set on the updater response"},
             {R"({"version":"0.2.0","url":"u"})", "the `signature` field was not set on the updater response"},
             {R"({"version":"0.2.0","pub_date":"yesterday","url":"u","signature":"s"})",
              "invalid value for `pub_date`: the 'year' component could not be parsed"},
             {R"({"url":"u","signature":"s"})", "missing field `version`"},
             {R"({"version":"0.2","url":"u","signature":"s"})", "unexpected end of input while parsing version number"},
             {R"({"version":5,"url":"u","signature":"s"})",
              "invalid type: integer `5`, expected a semver version string"},
             {R"({"version":"0.2.0","notes":[],"url":"u","signature":"s"})",
              "invalid type: sequence, expected a string"},
             {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})", "missing field `signature`"},
             {R"({"version":"0.2.0","platforms":[]})", "invalid type: sequence, expected a map"},
             {R"([1,2])", "invalid type: sequence, expected struct RemoteRelease"},
         }) {
        auto manifest = decoded(c.body);
        ASSERT_FALSE(manifest) << c.body;
        EXPECT_EQ(manifest.error().message, c.message) << c.body;
    }
}

TEST(Manifest, HostileBodiesAreRefusedBeforeDecoding) {
    EXPECT_FALSE(parse_json_body("not json"));
    // The byte 0xFF cannot occur in UTF-8, so this body is refused although its JSON structure is
    // complete.
    EXPECT_FALSE(parse_json_body(std::string("{\"version\":\"\xff\"}")));
    EXPECT_FALSE(parse_json_body(std::string(100000, '[') + std::string(100000, ']')));
    // Nesting of exactly kMaxJsonDepth is still accepted.
    EXPECT_TRUE(parse_json_body(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
    // Brackets inside a string are text and must not count towards the depth.
    EXPECT_TRUE(parse_json_body(R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})"));
    EXPECT_FALSE(parse_json_body(std::string(kMaxManifestBytes + 1, ' ')));
}

}  // namespace
}  // namespace leafdock::update
