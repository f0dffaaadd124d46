/*
 * Checks an Ed25519 signature in the minisign format over a block of bytes held in memory.
 * verify_minisign undoes the outer Base64 of the key and signature texts, and the two parsers then
 * split each text into lines and decode fixed-size binary records from them. The parsed halves
 * meet only afterwards: their key ids must agree, then the signature over the data must hold, then
 * the global signature over the trusted comment. The first failing step ends the check with its
 * error. The low-level helpers answer with an optional or a bool, and their callers choose the
 * message.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "common/utf8.hpp"

namespace leafdock::update {

namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kDifferentKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";

constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr std::string_view kBase64Symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

constexpr std::size_t kTagBytes = 2;
constexpr std::size_t kKeyIdBytes = std::tuple_size_v<MinisignKeyId>;
// 2 + 8 + 32 = 42 bytes, which is a line of 56 Base64 characters without padding. The tag comes
// first, then the key id, then the key, and the offsets given to copy_part rely on that order.
constexpr std::size_t kKeyRecordBytes = kTagBytes + kKeyIdBytes + std::tuple_size_v<decltype(MinisignPublicKey::key)>;
// 2 + 8 + 64 = 74 bytes, which is a line of 100 Base64 characters ending in one "=".
constexpr std::size_t kSignatureRecordBytes =
    kTagBytes + kKeyIdBytes + std::tuple_size_v<decltype(MinisignSignature::signature)>;
constexpr std::size_t kGlobalSignatureBytes = std::tuple_size_v<decltype(MinisignSignature::global_signature)>;

// A real signature's Base64 is about 400 characters; a message quoting more would only bury its point.
constexpr std::size_t kMaxQuotedSignature = 512;

Error invalid_encoding() { return make_error(std::string(kInvalidEncoding)); }

// Takes the next line off `rest`, without its line end; the last line may lack one.
std::optional<std::string_view> take_line(std::string_view& rest) {
    // Empty text means no line is left, so a final line end does not produce one more, empty line.
    // A blank line in the middle still counts as a line and comes back as an empty view.
    if (rest.empty()) {
        return std::nullopt;
    }
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a line end the rest becomes empty, which makes the next call answer nothing.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    while (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// Standard Base64 with its padding and nothing else: no blanks, no stray bits. Returns the decoded
// size, or nothing when the text is not that or does not fit `out`.
std::optional<std::size_t> decode_base64_into(std::string_view text, std::span<std::uint8_t> out) {
    // libsodium takes every byte above 0x7F for some Base64 digit, so those are refused first.
    if (text.find_first_not_of(kBase64Symbols) != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t size = 0;
    // No characters are given to ignore and no end pointer is passed, so libsodium fails unless it
    // consumes the whole text. It also fails when the decoded bytes do not fit `out`.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    return size;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_record(std::string_view line) {
    std::array<std::uint8_t, N> record{};
    // An empty optional compares unequal to N, so this one test refuses both text that cannot be
    // decoded and a record that is too short. A record that is too long has already failed in the
    // decoder, as `record` has room for N bytes only.
    if (decode_base64_into(line, record) != N) {
        return std::nullopt;
    }
    return record;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Four characters decode to at most three bytes, and the extra three cover an incomplete last
    // group. Eight characters reserve 9 bytes for at most 6, and the resize below cuts the vector
    // to the real size.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    const auto size = decode_base64_into(text, bytes);
    if (!size) {
        return std::nullopt;
    }
    bytes.resize(*size);
    return bytes;
}

// Called once decoding has failed, to search the text again for a cause worth reporting. "ab c"
// gives offset 2, counted from zero. A misplaced "=" is one of the permitted symbols, so it is
// reported as a length or padding fault.
Error base64_error(std::string_view what, std::string_view text) {
    const auto bad = text.find_first_not_of(kBase64Symbols);
    const std::string fault = bad == std::string_view::npos ? "its length or padding is wrong"
                                                            : "invalid character at offset " + std::to_string(bad);
    return make_error("The " + std::string(what) + " is not valid Base64 (standard alphabet with padding): " + fault);
}

template <std::size_t N, std::size_t M>
void copy_part(const std::array<std::uint8_t, N>& record, std::size_t offset, std::array<std::uint8_t, M>& part) {
    // This bounds the size of the part alone; the caller must also keep offset + M within N.
    static_assert(M <= N);
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset), M, part.begin());
}

// The comparison is case-sensitive, and it has to be: "Ed" and "ED" differ only in the second
// byte's case and mean different things. The tag must have at least two characters.
template <std::size_t N>
bool has_tag(const std::array<std::uint8_t, N>& record, std::string_view tag) {
    return record[0] == static_cast<std::uint8_t>(tag[0]) && record[1] == static_cast<std::uint8_t>(tag[1]);
}

// The view borrows the vector's memory, so the vector must outlive it. The parsers copy what they
// keep, which lets their results outlast the decoded text.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool sodium_ready() {
    // The static runs sodium_init once, even with several threads calling. It returns 1 when the
    // library was already initialised, hence the test for >= 0. A failure is remembered too and
    // not tried again.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// libsodium is always handed a real address, even for an empty message.
const std::uint8_t* address_of(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kNothing = 0;
    return bytes.empty() ? &kNothing : bytes.data();
}

bool ed25519_holds(const std::array<std::uint8_t, 64>& signature, std::span<const std::uint8_t> message,
                   const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), address_of(message), message.size(), key.key.data()) == 0;
}

Error not_text_error(std::string_view signature_base64) {
    // Reached only after the text has passed as Base64, so it is plain ASCII and the cut cannot
    // split a character.
    std::string quoted(signature_base64.substr(0, kMaxQuotedSignature));
    if (signature_base64.size() > kMaxQuotedSignature) {
        quoted += "...";
    }
    return make_error("The signature \"" + quoted +
                      "\" could not be decoded as Base64 into text: it must be the content of the signature file "
                      "made by the packaging tool, as text");
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
    std::string_view rest = file_text;
    const auto comment = take_line(rest);
    const auto encoded = take_line(rest);
    // The comment line has to exist, but its wording is not checked here, unlike in a signature
    // file.
    if (!comment || !encoded) {
        return invalid_encoding();
    }
    const auto record = decode_record<kKeyRecordBytes>(*encoded);
    if (!record) {
        return invalid_encoding();
    }
    // Keys only ever carry "Ed"; "ED" names a way of signing, not a kind of key.
    if (!has_tag(*record, "Ed")) {
        return make_error(std::string(kUnsupportedAlgorithm));
    }
    MinisignPublicKey key;
    // The key id occupies bytes 2 to 9 of the record, the key itself bytes 10 to 41.
    copy_part(*record, kTagBytes, key.key_id);
    copy_part(*record, kTagBytes + kKeyIdBytes, key.key);
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
    std::string_view rest = file_text;
    const auto comment = take_line(rest);
    const auto encoded_signature = take_line(rest);
    const auto trusted_comment = take_line(rest);
    const auto encoded_global_signature = take_line(rest);
    // Both prefixes include the space after the colon, so a line without it is refused.
    if (!comment || !encoded_signature || !trusted_comment || !encoded_global_signature ||
        !comment->starts_with(kUntrustedCommentPrefix) || !trusted_comment->starts_with(kTrustedCommentPrefix)) {
        return invalid_encoding();
    }
    const auto record = decode_record<kSignatureRecordBytes>(*encoded_signature);
    if (!record) {
        return invalid_encoding();
    }
    MinisignSignature signature;
    if (has_tag(*record, "ED")) {
        signature.algorithm = MinisignAlgorithm::kPrehashed;
    } else if (has_tag(*record, "Ed")) {
        signature.algorithm = MinisignAlgorithm::kLegacy;
    } else {
        return make_error(std::string(kUnsupportedAlgorithm));
    }
    const auto global_signature = decode_record<kGlobalSignatureBytes>(*encoded_global_signature);
    if (!global_signature) {
        return invalid_encoding();
    }
    copy_part(*record, kTagBytes, signature.key_id);
    copy_part(*record, kTagBytes + kKeyIdBytes, signature.signature);
    signature.trusted_comment = std::string(trusted_comment->substr(kTrustedCommentPrefix.size()));
    signature.global_signature = *global_signature;
    return signature;
}

Result<void> verify_minisign(std::string_view public_key_base64, std::string_view signature_base64,
                             std::span<const std::uint8_t> data) {
    if (!sodium_ready()) {
        return make_error("The signature cannot be checked: libsodium failed to initialise");
    }

    const auto key_bytes = decode_base64(public_key_base64);
    if (!key_bytes) {
        return base64_error("public key", public_key_base64);
    }
    if (!text::is_valid_utf8(as_text(*key_bytes))) {
        return invalid_encoding();
    }
    auto key = parse_minisign_public_key(as_text(*key_bytes));
    if (!key) {
        return key.error();
    }

    const auto signature_bytes = decode_base64(signature_base64);
    if (!signature_bytes) {
        return base64_error("signature", signature_base64);
    }
    if (!text::is_valid_utf8(as_text(*signature_bytes))) {
        return not_text_error(signature_base64);
    }
    auto signature = parse_minisign_signature(as_text(*signature_bytes));
    if (!signature) {
        return signature.error();
    }

    // The id only tells which key was meant, and gives a clearer message than a failed
    // verification would. Proof comes from the signature checks below.
    if (signature->key_id != key->key_id) {
        return make_error(std::string(kDifferentKey));
    }

    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> message = data;
    // The signer signed either the data or its 64-byte hash, so the same form has to be rebuilt
    // here. `message` then points into `digest`, which therefore has to stay alive until the check
    // is done.
    if (signature->algorithm == MinisignAlgorithm::kPrehashed) {
        crypto_generichash(digest.data(), digest.size(), address_of(data), data.size(), nullptr, 0);
        message = digest;
    }
    if (!ed25519_holds(signature->signature, message, *key)) {
        return make_error(std::string(kVerificationFailed));
    }

    // The global signature covers the 64 raw signature bytes followed directly by the comment
    // text; a 20-byte comment makes an 84-byte message. This binds the comment to this very
    // signature, so altering or swapping it fails even when the data itself verified.
    std::vector<std::uint8_t> signed_comment(signature->signature.begin(), signature->signature.end());
    signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
    if (!ed25519_holds(signature->global_signature, signed_comment, *key)) {
        return make_error(std::string(kVerificationFailed));
    }
    return {};
}

}  // namespace leafdock::update
