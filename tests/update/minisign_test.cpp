/*
 * Checks minisign verification against keys and signatures made by the real minisign tool. The
 * tool runs once for the suite in a temporary folder, and the texts of its files are kept for the
 * tests. Small helpers then split such a text into lines, change one line or one Base64 record and
 * put it together again, so that a test differs from a good file in a chosen place. Most tests go
 * through one method that encodes key and signature and returns either "ok" or the error message,
 * which tells the kinds of refusal apart.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/minisign_tool.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::update {
namespace {

using leafdock::testing::base64;
using leafdock::testing::bytes_of;
using leafdock::testing::run_minisign;
using std::string_literals::operator""s;

// The exact messages by which the tests tell a malformed file, an unknown algorithm, a foreign key
// and a failed check from one another.
constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupported = "This signature algorithm is not supported by this implementation";
constexpr const char* kDifferentKey = "The signature was created with a different key than the one provided";
constexpr const char* kFailed = "The signature verification failed";

// Given to the tool for each signature and expected back when a signature is parsed.
constexpr const char* kTrustedComment = "leafdock test payload";

// Decodes one record of a minisign file. A buffer as long as the text is enough, because four
// Base64 characters give at most three bytes; it is then cut to the size decoded. Bad input marks
// the test as failed but does not stop it.
std::string unbase64(std::string_view text) {
    std::string bytes(text.size(), '\0');
    std::size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        ADD_FAILURE() << "not Base64: " << text;
    }
    bytes.resize(size);
    return bytes;
}

// A final line end does not add an empty line: "a\nb\n" and "a\nb" both give a and b. Carriage
// returns stay part of their line.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

// Puts the line end after the last line too, so joining the result of lines_of restores a file
// that ended with a newline.
std::string joined(const std::vector<std::string>& lines, std::string_view line_end = "\n") {
    std::string text;
    for (const std::string& line : lines) {
        text.append(line).append(line_end);
    }
    return text;
}

// The file with line `index` replaced by what `change` makes of it.
template <typename Change>
std::string with_line(std::string_view file, std::size_t index, Change change) {
    auto lines = lines_of(file);
    // at() throws when the file has too few lines, so a wrong index cannot pass unnoticed.
    lines.at(index) = change(lines.at(index));
    return joined(lines);
}

// The file with the Base64 record on line `index` replaced by what `change` makes of its bytes.
template <typename Change>
std::string with_record(std::string_view file, std::size_t index, Change change) {
    // The changed bytes are encoded again, so the line remains valid Base64 and a refusal comes
    // from the record's content or length.
    return with_line(file, index, [&](const std::string& line) { return base64(change(unbase64(line))); });
}

// Later lines move up by one. The index must be that of an existing line, as erase does not check
// it.
std::string without_line(std::string_view file, std::size_t index) {
    auto lines = lines_of(file);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
    return joined(lines);
}

std::string hex_of_key_id(const MinisignKeyId& id) {
    // minisign prints the id as a little-endian 64-bit number, with "%" PRIX64: no leading zeros, so about one
    // key in sixteen has a fifteen-digit id.
    std::string hex;
    // Goes from the last byte to the first, because the id is stored with its lowest byte first.
    // The bytes EF CD AB 89 67 45 23 01 give 0123456789ABCDEF, and dropping the leading zero
    // leaves fifteen digits.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        // Room for two digits and the terminating null.
        std::array<char, 3> digits{};
        std::snprintf(digits.data(), digits.size(), "%02X", static_cast<unsigned>(*it));
        hex += digits.data();
    }
    const auto first_digit = hex.find_first_not_of('0');
    // An id of zeros has no digit left after stripping and is printed as a single 0.
    return first_digit == std::string::npos ? "0" : hex.substr(first_digit);
}

// Holds the contents of the tool's files rather than their paths, since the folder they were
// written to is removed before any test uses them.
struct Fixtures {
    std::string payload;
    std::string key;
    std::string other_key;
    std::string prehashed;
    std::string legacy;
    std::string prehashed_empty;
    std::string legacy_empty;
};

// Makes two key pairs, then signs the payload and an empty file with the first, each in the
// prehashed and the legacy form. The first run of the tool that fails ends the work, and its error
// is returned.
Result<Fixtures> sign_with_the_tool() {
    const leafdock::testing::TempFolder folder;
    const std::string log = folder / "minisign.log";
    Fixtures made;
    // The s suffix keeps the whole literal; as a plain C string the payload would end at its null
    // byte.
    made.payload = "Leafdock 0.2.0 package\n\0\x01\xff\xfe binary tail"s;
    leafdock::testing::write_text(folder / "payload", made.payload);
    leafdock::testing::write_text(folder / "empty", "");

    // The key pairs come first in the list because the signing runs added below read key.sec. -W
    // leaves the secret key without a password, so the tool has none to ask for.
    std::vector<std::vector<std::string>> runs = {
        {"-G", "-W", "-p", folder / "key.pub", "-s", folder / "key.sec"},
        {"-G", "-W", "-p", folder / "other.pub", "-s", folder / "other.sec"},
    };
    for (const char* name : {"payload", "empty"}) {
        for (const bool legacy : {false, true}) {
            std::vector<std::string> run = {"-S",
                                            "-s",
                                            folder / "key.sec",
                                            "-m",
                                            folder / name,
                                            "-x",
                                            folder / (std::string(name) + (legacy ? ".Ed" : ".ED")),
                                            "-t",
                                            kTrustedComment};
            // Without -l the tool signs a hash of the file, the prehashed form; with it, the
            // file's own bytes.
            if (legacy) {
                run.emplace_back("-l");
            }
            runs.push_back(std::move(run));
        }
    }
    for (auto& run : runs) {
        if (auto done = run_minisign(std::move(run), log); !done) {
            return done.error();
        }
    }
    // The files must be read here, while the temporary folder still exists.
    made.key = leafdock::testing::read_text(folder / "key.pub");
    made.other_key = leafdock::testing::read_text(folder / "other.pub");
    made.prehashed = leafdock::testing::read_text(folder / "payload.ED");
    made.legacy = leafdock::testing::read_text(folder / "payload.Ed");
    made.prehashed_empty = leafdock::testing::read_text(folder / "empty.ED");
    made.legacy_empty = leafdock::testing::read_text(folder / "empty.Ed");
    return made;
}

// Shares one set of fixtures among the tests. The suite setup runs the tool once and keeps either
// the files or the error; SetUp then checks for the files before each test and shows that error if
// there are none.
class Minisign : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        auto made = sign_with_the_tool();
        if (made) {
            fixtures_ = std::move(made).value();
        } else {
            setup_error_ = made.error().message;
        }
    }

protected:
    // Every test fails, rather than skips, when the tool is missing: the signatures must come from it.
    void SetUp() override { ASSERT_TRUE(fixtures_.has_value()) << setup_error_; }

    // Relies on SetUp: its fatal failure keeps the test body from running, so the optional has a
    // value whenever a test gets here.
    static const Fixtures& files() { return *fixtures_; }

    // Takes the two files as minisign writes them and adds the outer Base64 that verify_minisign
    // expects. Returning text lets a test compare success and each kind of refusal in the same
    // way, with the message shown on a mismatch.
    static std::string verified(std::string_view key, std::string_view signature, std::string_view data) {
        const auto bytes = bytes_of(std::string(data));
        auto outcome = verify_minisign(base64(key), base64(signature), bytes);
        return outcome ? "ok" : outcome.error().message;
    }

private:
    // Static because GoogleTest creates a new object of the class for each test.
    static inline std::optional<Fixtures> fixtures_;
    static inline std::string setup_error_;
};

TEST_F(Minisign, ReadsWhatTheToolWrites) {
    const auto key = parse_minisign_public_key(files().key);
    ASSERT_TRUE(key) << key.error().message;
    // The tool writes the key id into the comment of the public key, which gives an independent
    // check of the parsed id and its byte order.
    EXPECT_EQ(lines_of(files().key).at(0), "untrusted comment: minisign public key " + hex_of_key_id(key->key_id));

    for (const auto& [text, algorithm] : {std::pair{files().prehashed, MinisignAlgorithm::kPrehashed},
                                          std::pair{files().legacy, MinisignAlgorithm::kLegacy}}) {
        const auto signature = parse_minisign_signature(text);
        ASSERT_TRUE(signature) << signature.error().message;
        EXPECT_EQ(signature->algorithm, algorithm);
        EXPECT_EQ(signature->key_id, key->key_id);
        EXPECT_EQ(signature->trusted_comment, kTrustedComment);
    }
}

TEST_F(Minisign, VerifiesBothFormsAndTheEmptyPayload) {
    const std::string& payload = files().payload;
    for (const auto& [signature, data] : std::initializer_list<std::pair<std::string, std::string>>{
             {files().prehashed, payload},
             {files().legacy, payload},
             {files().prehashed_empty, ""},
             {files().legacy_empty, ""},
             // No signature covers the free comment.
             {with_line(files().prehashed, 0, [](auto) { return "untrusted comment: edited"; }), payload},
         }) {
        EXPECT_EQ(verified(files().key, signature, data), "ok") << signature;
    }
}

TEST_F(Minisign, ToleratesCarriageReturnsAndAMissingFinalLineEnd) {
    // These three change line ends alone or add text after the last line. With CRLF line ends,
    // dropping one character leaves a lone carriage return at the end of the file, which must be
    // accepted as well.
    const auto crlf = [](std::string_view file) { return joined(lines_of(file), "\r\n"); };
    const auto unended = [](std::string_view file) { return std::string(file.substr(0, file.size() - 1)); };
    const auto trailed = [](std::string_view file) { return std::string(file) + "\nleft over\n"; };
    for (const auto& [key, signature] : std::initializer_list<std::pair<std::string, std::string>>{
             {crlf(files().key), crlf(files().prehashed)},
             {unended(files().key), unended(files().legacy)},
             {unended(crlf(files().key)), unended(crlf(files().prehashed))},
             {trailed(files().key), trailed(files().prehashed)},
         }) {
        EXPECT_EQ(verified(key, signature, files().payload), "ok") << key << signature;
    }
}

TEST_F(Minisign, RefusesChangedDataOrTrustedComment) {
    std::string first_changed = files().payload;
    // One bit is flipped in the first byte and one in the last, so a check that skipped either end
    // of the data would be noticed.
    first_changed.front() ^= 1;
    std::string last_changed = files().payload;
    last_changed.back() ^= static_cast<char>(0x80);
    const auto changed_comment = [](std::string_view file) {
        return with_line(file, 2, [](const std::string& line) { return line + "!"; });
    };
    for (const auto& [signature, data] : std::initializer_list<std::pair<std::string, std::string>>{
             {files().prehashed, first_changed},
             {files().legacy, first_changed},
             {files().prehashed, last_changed},
             {files().legacy, last_changed},
             {files().prehashed, files().payload + "x"},
             {files().prehashed, ""},
             {files().legacy_empty, files().payload},
             {changed_comment(files().prehashed), files().payload},
             {changed_comment(files().legacy), files().payload},
         }) {
        EXPECT_EQ(verified(files().key, signature, data), kFailed) << signature;
    }
}

TEST_F(Minisign, RefusesASignatureMadeWithAnotherKey) {
    // The key id in the signature does not match that of the key, so this is reported as a
    // different key and not as a failed verification.
    EXPECT_EQ(verified(files().other_key, files().prehashed, files().payload), kDifferentKey);
    EXPECT_EQ(verified(files().other_key, files().legacy, files().payload), kDifferentKey);
}

TEST_F(Minisign, RefusesUnknownAlgorithmTags) {
    const auto retagged = [](std::string_view file, std::size_t line, std::string_view tag) {
        // The tag is the first two bytes of a record. Replacing two bytes by two keeps the length,
        // so the tag is the one thing wrong.
        return with_record(file, line, [tag](std::string record) { return record.replace(0, 2, tag); });
    };
    // Tags are case-sensitive, and a public key accepts Ed alone: ED is valid in a signature but
    // refused in a key. The tag of two null bytes needs its length given, or the view would be
    // empty.
    for (const auto& [key, signature] : std::initializer_list<std::pair<std::string, std::string>>{
             {files().key, retagged(files().prehashed, 1, "Xd")},
             {files().key, retagged(files().legacy, 1, "ed")},
             {files().key, retagged(files().prehashed, 1, std::string_view("\0\0", 2))},
             {retagged(files().key, 1, "ED"), files().prehashed},
             {retagged(files().key, 1, "Xd"), files().legacy},
         }) {
        EXPECT_EQ(verified(key, signature, files().payload), kUnsupported) << key << signature;
    }
}

TEST_F(Minisign, NamesTheInputWhoseBase64IsBroken) {
    const std::string key = base64(files().key);
    const std::string signature = base64(files().prehashed);
    const auto bytes = bytes_of(files().payload);
    // Covers a foreign character, missing and surplus padding, blanks and line ends, and bytes
    // outside ASCII. QR== has the right length, but R leaves set bits that belong to no byte, so
    // it is not the proper encoding of anything. Each text is tried as the key and as the
    // signature, and the message must name the right one.
    for (const std::string& broken :
         std::initializer_list<std::string>{"QUJD!", "QUJ", "QR==", "QUJD=", "QUJD QUJD", "QUJD\n", "Q\x80JD",
                                            "QUJ\xff", key + "\n", key.substr(0, key.size() - 1)}) {
        auto outcome = verify_minisign(broken, signature, bytes);
        ASSERT_FALSE(outcome) << broken;
        EXPECT_TRUE(outcome.error().message.starts_with("The public key is not valid Base64")) << broken;

        outcome = verify_minisign(key, broken, bytes);
        ASSERT_FALSE(outcome) << broken;
        EXPECT_TRUE(outcome.error().message.starts_with("The signature is not valid Base64")) << broken;
    }
    // Counting from zero, the star is character 6, and the message must say so.
    const auto located = verify_minisign(key, "QUJDRE*F", bytes);
    ASSERT_FALSE(located);
    EXPECT_NE(located.error().message.find("offset 6"), std::string::npos) << located.error().message;
}

TEST_F(Minisign, QuotesASignatureThatIsNotText) {
    const std::string key = base64(files().key);
    const auto bytes = bytes_of(files().payload);

    // The outer Base64 is valid, but the text inside is not UTF-8. The message must quote the
    // signature as it was passed in, still encoded.
    const std::string short_one = base64("untrusted comment: \xff\xfe\n");
    const auto outcome = verify_minisign(key, short_one, bytes);
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message.find("\"" + short_one + "\""), std::string::npos) << outcome.error().message;
    EXPECT_NE(outcome.error().message.find("packaging tool"), std::string::npos) << outcome.error().message;

    // 100000 bytes become 133336 Base64 characters. The message must begin its quote with the
    // first 100 of them and yet stay below 1000 in total.
    const std::string huge = base64(std::string(100000, '\xff'));
    const auto huge_outcome = verify_minisign(key, huge, bytes);
    ASSERT_FALSE(huge_outcome);
    EXPECT_NE(huge_outcome.error().message.find(huge.substr(0, 100)), std::string::npos);
    EXPECT_LT(huge_outcome.error().message.size(), 1000U);
}

TEST_F(Minisign, RefusesMalformedFiles) {
    const std::string& key = files().key;
    const std::string& signature = files().prehashed;
    // Both change a record by one byte before it is encoded again, so they test the check of its
    // length and not the Base64 decoder.
    const auto shortened = [](const std::string& record) { return record.substr(0, record.size() - 1); };
    const auto lengthened = [](const std::string& record) { return record + "x"; };
    const auto prefix_changed = [](const std::string& line) { return "T" + line.substr(1); };
    struct Case {
        const char* what;
        std::string key;
        std::string signature;
    };
    // The outer Base64 is valid in each case, as verified() adds it, so the fault lies in the
    // file's lines or records. With CR alone the file is one single line. A global signature of 64
    // bytes takes 88 characters, the last two of them padding, so cutting it to 86 removes exactly
    // the padding.
    for (const Case& c : std::initializer_list<Case>{
             {"empty key", "", signature},
             {"key comment only", lines_of(key).at(0) + "\n", signature},
             {"key line only", lines_of(key).at(1) + "\n", signature},
             {"short key record", with_record(key, 1, shortened), signature},
             {"long key record", with_record(key, 1, lengthened), signature},
             {"blank after key", with_line(key, 1, [](auto line) { return line + " "; }), signature},
             {"key not UTF-8", with_line(key, 0, [](auto line) { return line + "\xff"; }), signature},
             {"lines ended by CR alone", key, joined(lines_of(signature), "\r")},
             {"empty signature", key, ""},
             {"comment only", key, lines_of(signature).at(0) + "\n"},
             {"no global signature", key, without_line(signature, 3)},
             {"no trusted comment", key, without_line(signature, 2)},
             {"no untrusted comment", key, without_line(signature, 0)},
             {"untrusted comment prefix", key, with_line(signature, 0, prefix_changed)},
             {"trusted comment prefix", key, with_line(signature, 2, prefix_changed)},
             {"short signature record", key, with_record(signature, 1, shortened)},
             {"long signature record", key, with_record(signature, 1, lengthened)},
             {"short global signature", key, with_record(signature, 3, shortened)},
             {"long global signature", key, with_record(signature, 3, lengthened)},
             {"unpadded global signature", key, with_line(signature, 3, [](auto line) { return line.substr(0, 86); })},
             {"blank in signature record", key, with_line(signature, 1, [](auto line) { return " " + line; })},
             // libsodium reads any byte above 0x7F as some Base64 digit.
             {"non-ASCII in key record", with_line(key, 1, [](auto line) { return line.replace(5, 1, "\xc3\xa9"); }),
              signature},
             {"non-ASCII in signature record", key,
              with_line(signature, 1, [](auto line) { return line.replace(5, 2, "\xc3\xa9"); })},
             {"non-ASCII in global signature", key,
              with_line(signature, 3, [](auto line) { return line.replace(5, 1, "\xc3\xa9"); })},
         }) {
        EXPECT_EQ(verified(c.key, c.signature, files().payload), kInvalidEncoding) << c.what;
    }
}

}  // namespace
}  // namespace leafdock::update
