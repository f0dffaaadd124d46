/*
 * Turns an update server's reply into a Manifest in two steps. parse_json_body bounds the text's
 * size and nesting, then parses it, turning the parser's exceptions into errors. decode_manifest
 * reads the resulting document member by member and stops at the first one that is missing or of
 * the wrong type. The packages come either as a map of platforms or as a single url and signature;
 * the signature is only carried along as text, not verified here.
 */
#include "update/manifest.hpp"

#include <exception>

namespace leafdock::update {

namespace {

using bridge::Json;

// Counted before parsing, so a hostile document never reaches a recursive walk.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    // Brackets inside strings do not count, and an escaped quote does not end a string. Exactly
    // `limit` levels pass: with a limit of 1, "[]" is accepted and "[[" stops at its second
    // bracket. Mismatched brackets are left to the parser; the depth > 0 test keeps a stray
    // closing one from wrapping the unsigned count.
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

Error type_error(const Json& found, std::string_view expected) {
    return make_error("invalid type: " + bridge::describe_value(found) + ", expected " + std::string(expected));
}

// Absent and null both read as "not given", as an optional member should.
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::optional<std::string>();
    }
    if (!found->is_string()) {
        return type_error(*found, "a string");
    }
    return std::optional<std::string>(found->get<std::string>());
}

Result<PlatformEntry> decode_entry(const Json& value) {
    if (!value.is_object()) {
        return type_error(value, "struct PlatformEntry");
    }
    PlatformEntry entry;
    // Both members are required, so null, which optional_string reads as not given, is reported as
    // missing too.
    for (auto [key, field] : {std::pair{"url", &entry.url}, std::pair{"signature", &entry.signature}}) {
        LEAFDOCK_TRY(std::optional<std::string> text, optional_string(value, key));
        if (!text) {
            return make_error("missing field `" + std::string(key) + "`");
        }
        *field = std::move(*text);
    }
    return entry;
}

// "name" is consulted only when "version" is absent. A "version" that is null is a type error,
// unlike null in the optional members.
Result<Version> decode_version(const Json& document) {
    auto found = document.find("version");
    if (found == document.end()) {
        found = document.find("name");
    }
    if (found == document.end()) {
        return make_error("missing field `version`");
    }
    if (!found->is_string()) {
        return type_error(*found, "a semver version string");
    }
    return parse_manifest_version(found->get_ref<const std::string&>());
}

}  // namespace

Result<Json> parse_json_body(std::string_view body) {
    if (body.size() > kMaxManifestBytes) {
        return make_error("error decoding response body: the body exceeds " + std::to_string(kMaxManifestBytes) +
                          " bytes");
    }
    // Exactly kMaxJsonDepth levels are still accepted. This scan walks the whole text, so the
    // cheap size check goes before it.
    if (nests_deeper_than(body, kMaxJsonDepth)) {
        return make_error("error decoding response body: JSON nests deeper than " + std::to_string(kMaxJsonDepth) +
                          " levels");
    }
    try {
        return Json::parse(body);
    } catch (const std::exception& failure) {
        return make_error(std::string("error decoding response body: ") + failure.what());
    }
}

Result<Manifest> decode_manifest(const Json& document) {
    if (!document.is_object()) {
        return type_error(document, "struct RemoteRelease");
    }
    Manifest manifest;
    LEAFDOCK_TRY(manifest.version, decode_version(document));
    LEAFDOCK_TRY(manifest.notes, optional_string(document, "notes"));
    LEAFDOCK_TRY(const std::optional<std::string> pub_date, optional_string(document, "pub_date"));
    if (pub_date) {
        // A date may be left out, but one that is given and malformed fails the whole manifest.
        auto moment = parse_rfc3339(*pub_date);
        if (!moment) {
            return make_error("invalid value for `pub_date`: " + moment.error().message);
        }
        manifest.pub_date = *moment;
    }
    // A platforms map wins: top-level url and signature are then not read and `package` is not
    // filled. Null counts as no map, but an empty one yields a present, empty `platforms`. One bad
    // entry fails the manifest, whichever platform it is for.
    if (auto platforms = document.find("platforms"); platforms != document.end() && !platforms->is_null()) {
        if (!platforms->is_object()) {
            return type_error(*platforms, "a map");
        }
        manifest.platforms.emplace();
        for (const auto& [key, value] : platforms->items()) {
            LEAFDOCK_TRY(PlatformEntry entry, decode_entry(value));
            manifest.platforms->insert_or_assign(key, std::move(entry));
        }
    } else {
        LEAFDOCK_TRY(std::optional<std::string> url, optional_string(document, "url"));
        if (!url) {
            return make_error("the `url` field was not set on the updater response");
        }
        LEAFDOCK_TRY(std::optional<std::string> signature, optional_string(document, "signature"));
        if (!signature) {
            return make_error("the `signature` field was not set on the updater response");
        }
        manifest.package = PlatformEntry{std::move(*url), std::move(*signature)};
    }
    manifest.raw = document;
    return manifest;
}

}  // namespace leafdock::update
