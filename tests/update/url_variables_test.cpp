/*
 * Checks how an endpoint template becomes the address that is requested: versions are
 * percent-encoded, the endpoint is normalized, and then its placeholders are filled in.
 */
#include "update/url_variables.hpp"

#include <gtest/gtest.h>

namespace leafdock::update {
namespace {

TEST(UrlVariables, EncodesTheCurrentVersion) {
    EXPECT_EQ(encode_version("0.1.0"), "0.1.0");
    // A plus sign is encoded because a query string may read it as a space; dots and hyphens stay.
    EXPECT_EQ(encode_version("1.0.0+build.5"), "1.0.0%2Bbuild.5");
    EXPECT_EQ(encode_version("1.0.0-rc.1"), "1.0.0-rc.1");
    // Encoding works byte by byte, so the two-byte character at the end gives two escapes.
    EXPECT_EQ(encode_version(std::string("a\x01\x7f\xc3\xa9", 5)), "a%01%7F%C3%A9");
}

TEST(UrlVariables, ReplacesEncodedThenPlainPlaceholders) {
    const UrlVariables variables{.current_version = "0.1.0", .target = "linux", .arch = "x86_64", .bundle_type = "deb"};
    struct Case {
        const char* endpoint;
        const char* requested;
    };
    // Encoded and plain placeholders are both replaced, each time they occur. An unknown one
    // stays, with its braces encoded.
    for (const Case& c : std::initializer_list<Case>{
             {"https://u.example/{{target}}/{{arch}}/{{current_version}}", "https://u.example/linux/x86_64/0.1.0"},
             {"https://u.example/latest.json?v={{current_version}}&kind={{bundle_type}}",
              "https://u.example/latest.json?v=0.1.0&kind=deb"},
             {"https://u.example/%7B%7Btarget%7D%7D/{{target}}", "https://u.example/linux/linux"},
             {"https://u.example/{{bundle_type}}-{{bundle_type}}", "https://u.example/deb-deb"},
             {"https://u.example/leafdock/latest.json", "https://u.example/leafdock/latest.json"},
             {"https://u.example/{{unknown}}", "https://u.example/%7B%7Bunknown%7D%7D"},
             {"https://u.example", "https://u.example"},
         }) {
        EXPECT_EQ(replace_url_variables(normalize_endpoint(c.endpoint), variables), c.requested) << c.endpoint;
    }
}

}  // namespace
}  // namespace leafdock::update
