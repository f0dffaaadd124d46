/*
 * Checks how a call's JSON arguments are decoded into C++ values and which error text comes back
 * when they do not fit. The decoding tests parse a JSON literal, give it to a decoder with a
 * command name and a key, and compare the decoded value or the whole message, so one changed word
 * in a message fails here. The last two tests go the other way, from C++ values to JSON text.
 */
#include "bridge/args.hpp"

#include <gtest/gtest.h>

namespace leafdock::bridge {
namespace {

struct StringCase {
    const char* args;
    const char* expected_error;  // nullptr: decodes to "x"
};

// A key that is absent and a key with the wrong type give different errors. An array or a bare
// string has no keys, so it reports a missing key, while null counts as present and is a type
// error. Key names match by exact case, and extra members are ignored.
TEST(DecodeString, GivesTheBridgeTexts) {
    const StringCase cases[] = {
        {R"({"path":"x"})", nullptr},
        {R"({"path":"x","extra":1})", nullptr},
        {R"({})", "invalid args `path` for command `read_pdf_file`: command read_pdf_file missing required key path"},
        {R"([])", "invalid args `path` for command `read_pdf_file`: command read_pdf_file missing required key path"},
        {R"("path")",
         "invalid args `path` for command `read_pdf_file`: command read_pdf_file missing required key path"},
        {R"({"Path":"x"})",
         "invalid args `path` for command `read_pdf_file`: command read_pdf_file missing required key path"},
        {R"({"path":null})", "invalid args `path` for command `read_pdf_file`: invalid type: null, expected a string"},
        {R"({"path":5})",
         "invalid args `path` for command `read_pdf_file`: invalid type: integer `5`, expected a string"},
        {R"({"path":-5})",
         "invalid args `path` for command `read_pdf_file`: invalid type: integer `-5`, expected a string"},
        {R"({"path":1.5})",
         "invalid args `path` for command `read_pdf_file`: invalid type: floating point `1.5`, expected a string"},
        {R"({"path":true})",
         "invalid args `path` for command `read_pdf_file`: invalid type: boolean `true`, expected a string"},
        {R"({"path":[1]})",
         "invalid args `path` for command `read_pdf_file`: invalid type: sequence, expected a string"},
        {R"({"path":{}})", "invalid args `path` for command `read_pdf_file`: invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        auto result = decode_string(Json::parse(c.args), "read_pdf_file", "path");
        if (c.expected_error == nullptr) {
            // Stops the test before the dereference below, which needs a result that holds a
            // value.
            ASSERT_TRUE(result.ok()) << c.args;
            EXPECT_EQ(*result, "x");
        } else {
            ASSERT_FALSE(result.ok()) << c.args;
            EXPECT_EQ(result.error().message, c.expected_error) << c.args;
        }
    }
}

TEST(DecodeBytes, AcceptsOnlyIntegersFrom0To255) {
    // An integer out of range is an "invalid value", anything else an "invalid type": 256 is the
    // first, 2.0 the second although it is a whole number. A bad element expects u8, a bad
    // container a sequence. The last row, 2^64 - 1, has to be printed as unsigned.
    const std::pair<const char*, const char*> failures[] = {
        {R"({"bytes":[1,256]})", "invalid value: integer `256`, expected u8"},
        {R"({"bytes":[-1]})", "invalid value: integer `-1`, expected u8"},
        {R"({"bytes":[1.5]})", "invalid type: floating point `1.5`, expected u8"},
        {R"({"bytes":[2.0]})", "invalid type: floating point `2.0`, expected u8"},
        {R"({"bytes":["a"]})", "invalid type: string \"a\", expected u8"},
        {R"({"bytes":[null]})", "invalid type: null, expected u8"},
        {R"({"bytes":"AAEC"})", "invalid type: string \"AAEC\", expected a sequence"},
        {R"({"bytes":{"0":1}})", "invalid type: map, expected a sequence"},
        {R"({"bytes":18446744073709551615})", "invalid type: integer `18446744073709551615`, expected a sequence"},
    };
    for (const auto& [args, detail] : failures) {
        auto result = decode_bytes(Json::parse(args), "save_pdf_file", "bytes");
        ASSERT_FALSE(result.ok()) << args;
        EXPECT_EQ(result.error().message, std::string("invalid args `bytes` for command `save_pdf_file`: ") + detail);
    }
    auto bytes = decode_bytes(Json::parse(R"({"bytes":[0,37,255]})"), "save_pdf_file", "bytes");
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, (Bytes{0, 37, 255}));
    // An empty array is a valid argument of no bytes, not a missing one.
    auto empty = decode_bytes(Json::parse(R"({"bytes":[]})"), "save_pdf_file", "bytes");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(DecodeI32, RejectsValuesOutsideItsRange) {
    EXPECT_EQ(*decode_i32(Json::parse(R"({"code":-3})"), "exit", "code"), -3);
    // 2147483648 is 2^31, one more than an i32 holds; it has to be refused, not wrapped to
    // -2147483648.
    auto big = decode_i32(Json::parse(R"({"code":2147483648})"), "exit", "code");
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().message,
              "invalid args `code` for command `exit`: invalid value: integer `2147483648`, expected i32");
}

TEST(BytePayload, IsWrittenAsACompactArray) {
    // The Bytes parameter turns the braced lists below, {} included, into bytes before Json sees
    // them as lists of its own.
    const auto encode = [](const Bytes& bytes) { return to_json_text(Json(bytes)); };
    EXPECT_EQ(encode({37, 80, 68, 70}), "[37,80,68,70]");
    EXPECT_EQ(encode({}), "[]");
    EXPECT_EQ(encode({0, 255}), "[0,255]");
}

TEST(ToJsonText, ReplacesInvalidUtf8InsteadOfFailing) {
    // The byte FF cannot occur in UTF-8 and becomes U+FFFD, written EF BF BD. The literals are
    // split because "b" would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(to_json_text(Json(std::string("a\xff"
                                            "b"))),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

}  // namespace
}  // namespace leafdock::bridge
