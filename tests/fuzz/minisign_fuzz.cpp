// Feeds arbitrary public-key files, signature files and data to the minisign readers and to the
// verification. The input is split at its first two NUL bytes into a key text, a signature text and
// the data; the whole input is also offered as if it were the Base64 of both texts.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "fuzz_support.hpp"
#include "update/minisign.hpp"

namespace {

using leafdock::fuzz::as_bytes;
using leafdock::fuzz::expect;
namespace update = leafdock::update;

// The four texts below are compared whole with the messages the product returns, so rewording one
// there makes this harness abort until it is changed here too.
constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupported = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kDifferentKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kFailed = "The signature verification failed";

// Encodes with padding in the standard alphabet. The length libsodium reports includes a
// terminating NUL that it also writes, so the buffer needs that room and the last character is cut
// off afterwards. One byte gives a buffer of 5 and a text of 4; no bytes give a buffer of 1 and an
// empty text.
std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

// The view borrows the array, so it must not outlive the parsed key or signature holding it. The
// callers copy it into a string or compare it within the same expression.
template <std::size_t N>
std::string_view as_text(const std::array<std::uint8_t, N>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), N};
}

// The checks below are written apart from the product's code, so that the two can disagree.

std::optional<unsigned> sextet(char c) {
    // A character's position is its value: 'A' is 0, 'a' is 26, '0' is 52 and '/' is 63. '=' is
    // absent, so padding anywhere but at the counted end makes the decoding fail.
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto at = kAlphabet.find(c);
    return at == std::string_view::npos ? std::nullopt : std::optional(static_cast<unsigned>(at));
}

// Standard Base64 with padding, canonical: whole groups of four, unused bits zero.
std::optional<std::string> expected_base64_decode(std::string_view text) {
    // An empty text passes this test, skips the loop and decodes to an empty string, not to a
    // failure.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        // Only the last group may be padded, and "==" has to be tried first because such a text
        // also ends with a single '='. In "A===" two signs count as padding and the third is then
        // refused by sextet.
        const std::size_t padding = !last ? 0 : text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4 - padding; ++i) {
            const auto value = sextet(text[group + i]);
            if (!value) {
                return std::nullopt;
            }
            bits = (bits << 6U) | *value;
        }
        // Moves a short group up to the full 24 bits, so that its bytes sit where those of a whole
        // group do. "QQ==" gives 16 and 16, which become 0x410000 and yield the byte 0x41. "QR=="
        // gives 0x411000, whose low 16 bits are not zero, so it is refused as a second spelling of
        // the same byte.
        bits <<= 6U * padding;
        if ((padding == 1 && (bits & 0xFFU) != 0) || (padding == 2 && (bits & 0xFFFFU) != 0)) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < 3 - padding; ++i) {
            bytes.push_back(static_cast<char>((bits >> (16U - 8U * i)) & 0xFFU));
        }
    }
    return bytes;
}

// Lines end at "\n", with any "\r" before it dropped; text after the last "\n" is one more line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // "a\r\r\nb" gives "a" and "b", and "a\n\nb" keeps its empty middle line. A final "\n"
        // adds no empty line, because the loop ends once start reaches the size.
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Index counts from zero. A missing line, a line that is not canonical Base64 and a record of
// another length all give nothing, since the callers expect the same error for each.
std::optional<std::string> record_on(const std::vector<std::string_view>& lines, std::size_t index,
                                     std::size_t length) {
    auto record = index < lines.size() ? expected_base64_decode(lines[index]) : std::nullopt;
    return record && record->size() == length ? record : std::nullopt;
}

// Reads the key text independently and requires the parser to agree, both on success and on the
// exact error. The first line is never looked at, only that a second one exists. Length is judged
// before the tag, so a record of the wrong size counts as malformed whatever its tag. The 42 bytes
// are the two-byte tag followed by 40 bytes of key id and key.
void check_key(std::string_view text, const leafdock::Result<update::MinisignPublicKey>& key) {
    const auto lines = lines_of(text);
    const auto record = record_on(lines, 1, 42);
    if (!record) {
        expect(!key && key.error().message == kInvalidEncoding, "a key file without a 42-byte record is malformed");
        return;
    }
    if (!record->starts_with("Ed")) {
        expect(!key && key.error().message == kUnsupported, "a key record not tagged \"Ed\" is unsupported");
        return;
    }
    // Has to come before the next check, which reads the parsed key; expect aborts here if there
    // is none.
    expect(key.ok(), "a key file with an \"Ed\" record on its second line is read");
    expect(std::string(as_text(key->key_id)) + std::string(as_text(key->key)) == record->substr(2),
           "a key is the key id and key of its record");
}

// The order of the tests decides which error is expected when several things are wrong at once, so
// it has to match the order in which the parser reports them.
void check_signature(std::string_view text, const leafdock::Result<update::MinisignSignature>& signature) {
    const auto lines = lines_of(text);
    // Returns normally when the parser failed as expected, so each caller must return by itself
    // before reaching the checks that read the parsed signature.
    const auto fail_with = [&](std::string_view message, std::string_view why) {
        expect(!signature && signature.error().message == message, why);
    };
    constexpr std::string_view kTrustedPrefix = "trusted comment: ";
    // The count is tested first because the prefixes index into the lines. Lines after the fourth
    // are ignored.
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment: ") || !lines[2].starts_with(kTrustedPrefix)) {
        fail_with(kInvalidEncoding, "a signature file needs its four lines and both comment prefixes");
        return;
    }
    const auto record = record_on(lines, 1, 74);
    if (!record) {
        fail_with(kInvalidEncoding, "a signature file without a 74-byte record is malformed");
        return;
    }
    if (!record->starts_with("Ed") && !record->starts_with("ED")) {
        fail_with(kUnsupported, "a signature tagged neither \"Ed\" nor \"ED\" is unsupported");
        return;
    }
    // Decoded only after the tag has been accepted: a signature with both an unknown tag and a
    // broken fourth line is expected to be unsupported, not malformed.
    const auto global = record_on(lines, 3, 64);
    if (!global) {
        fail_with(kInvalidEncoding, "a signature file without a 64-byte global signature is malformed");
        return;
    }
    expect(signature.ok(), "a signature file with well-formed lines is read");
    const auto algorithm =
        record->starts_with("ED") ? update::MinisignAlgorithm::kPrehashed : update::MinisignAlgorithm::kLegacy;
    expect(signature->algorithm == algorithm, "the tag names the algorithm");
    expect(std::string(as_text(signature->key_id)) + std::string(as_text(signature->signature)) == record->substr(2),
           "a signature is the key id and signature of its record");
    // Since lines_of has already dropped any trailing "\r", the expected comment does not contain
    // it.
    expect(signature->trusted_comment == lines[2].substr(kTrustedPrefix.size()),
           "the trusted comment is its line without the prefix");
    expect(as_text(signature->global_signature) == *global, "the global signature is the fourth line's");
}

// Walks the stages of verification in the order their errors must win: key encoding, key contents,
// signature encoding, signature contents, key ids, then the signatures themselves. The data is
// taken by value because the last step alters it.
void check_verification(std::string_view key_text, std::string_view signature_text, std::vector<std::uint8_t> data) {
    const auto outcome = update::verify_minisign(base64(key_text), base64(signature_text), data);
    // Success leaves the message empty, so every comparison with an error text below also requires
    // that verification failed.
    const std::string message = outcome ? "" : outcome.error().message;
    if (!leafdock::text::is_valid_utf8(key_text)) {
        expect(message == kInvalidEncoding, "a key file that is not UTF-8 is malformed");
        return;
    }
    // The parsers serve as the reference here; the entry point has already held their results for
    // the same texts against the independent readings.
    const auto key = update::parse_minisign_public_key(key_text);
    if (!key) {
        expect(message == key.error().message, "verification reports what is wrong with the key file");
        return;
    }
    if (!leafdock::text::is_valid_utf8(signature_text)) {
        expect(message.starts_with("The signature \"") && message.find("packaging tool") != std::string::npos,
               "a signature file that is not UTF-8 is quoted");
        return;
    }
    const auto signature = update::parse_minisign_signature(signature_text);
    if (!signature) {
        expect(message == signature.error().message, "verification reports what is wrong with the signature file");
        return;
    }
    if (signature->key_id != key->key_id) {
        expect(message == kDifferentKey, "a signature with another key id is refused as such");
        return;
    }
    expect(outcome.ok() || message == kFailed, "with matching key ids, only the signatures can fail");
    // A signature that verified must stop doing so after the smallest change. With 5 bytes the
    // lowest bit of byte 2 is flipped; empty data has no byte to flip, so it grows by one zero
    // byte. Key and signature stay the same, which leaves kFailed as the one acceptable error.
    if (outcome) {
        if (data.empty()) {
            data.push_back(0);
        } else {
            data[data.size() / 2] ^= 1U;
        }
        const auto changed = update::verify_minisign(base64(key_text), base64(signature_text), data);
        expect(!changed && changed.error().message == kFailed, "a signature holds for no other data");
    }
}

}  // namespace

// Bytes after the second NUL are all data, further NULs included. Without any NUL the whole input
// is the key text, and the signature text and data are empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = leafdock::fuzz::as_text(data, size);
    std::string_view rest = input;
    const std::string_view key_text = leafdock::fuzz::take_until(rest, '\0');
    const std::string_view signature_text = leafdock::fuzz::take_until(rest, '\0');

    check_key(key_text, update::parse_minisign_public_key(key_text));
    check_signature(signature_text, update::parse_minisign_signature(signature_text));
    check_verification(key_text, signature_text, as_bytes(rest));

    // One text cannot pass as both files: its second line would have to decode to 42 bytes for the
    // key and to 74 for the signature.
    const auto raw = update::verify_minisign(input, input, as_bytes(rest));
    const bool is_base64 = expected_base64_decode(input).has_value();
    expect(!raw, "no text is the Base64 of both a key file and a signature file");
    // Compares two yes-or-no answers, so it fails both when bad Base64 gets another error and when
    // good Base64 gets this one. Empty input counts as valid Base64 and must fail for a different
    // reason. The check above guarantees that there is an error to read.
    expect(raw.error().message.starts_with("The public key is not valid Base64") == !is_base64,
           "exactly what is not canonical padded Base64 is refused as such");
    return 0;
}
