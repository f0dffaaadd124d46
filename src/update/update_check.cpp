/*
 * Carries an update from the page's check arguments to the request for its package. The arguments
 * are decoded first; check_for_update then asks the endpoints, chooses the platform's entry and
 * compares versions, and a hit becomes an UpdateRecord. That record holds copies of the options,
 * settings and identity, so package_request can later build the download without repeating the
 * check. Both kinds of request go through request_for, which applies the shared client settings
 * and time limits. Network access happens only through the Fetch function passed in.
 */
#include "update/update_check.hpp"

#include "common/http_headers.hpp"
#include "update/targets.hpp"
#include "update/url_variables.hpp"

namespace leafdock::update {

namespace {

using bridge::Json;
using http::has_header;

constexpr std::string_view kCheck = "check";
// Large enough for any package this application ships; the whole package is held in memory.
constexpr std::size_t kMaxPackageBytes = std::size_t{512} << 20;

// The command goes into the error text. It defaults to the check, so decoders shared with the
// download must pass their own.
Error args_error(std::string_view key, std::string_view detail, std::string_view command = kCheck) {
    return make_error(bridge::invalid_args_text(key, command, detail));
}

Result<Headers> decode_headers(const Json& value, std::string_view command) {
    if (!value.is_array()) {
        return args_error("headers", "invalid type: " + bridge::describe_value(value) + ", expected a sequence",
                          command);
    }
    Headers headers;
    for (const Json& pair : value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            return args_error(
                "headers",
                "invalid value: " + bridge::describe_value(pair) + ", expected a pair of header name and value",
                command);
        }
        // Order and repeated names are kept as the page gave them.
        headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return headers;
}

// A missing key and an explicit null both mean "not given", while an empty string is a given
// value. Errors name the check command.
Result<std::optional<std::string>> optional_text(const Json& args, std::string_view key) {
    auto found = args.find(key);
    if (found == args.end() || found->is_null()) {
        return std::optional<std::string>();
    }
    if (!found->is_string()) {
        return args_error(key, "invalid type: " + bridge::describe_value(*found) + ", expected a string");
    }
    return std::optional<std::string>(found->get<std::string>());
}

Result<std::optional<std::chrono::milliseconds>> decode_timeout(const Json& args, std::string_view command) {
    auto timeout = args.find("timeout");
    if (timeout == args.end() || timeout->is_null()) {
        return std::optional<std::chrono::milliseconds>();
    }
    // The JSON library stores integers as signed or unsigned, so a signed one is accepted when it
    // is not negative. Fractions, negative numbers and strings are refused; 0 is accepted and
    // counts as a time-out that was given.
    if (!timeout->is_number_unsigned() && !(timeout->is_number_integer() && timeout->get<std::int64_t>() >= 0)) {
        return args_error("timeout", "invalid type: " + bridge::describe_value(*timeout) + ", expected u64", command);
    }
    const auto milliseconds = timeout->get<std::uint64_t>();
    // A value above INT64_MAX would turn negative in the signed millisecond count, so large ones
    // are capped: 18446744073709551615 becomes 4611686018427387903.
    return std::optional(std::chrono::milliseconds(
        milliseconds > INT64_MAX / 2 ? INT64_MAX / 2 : static_cast<std::int64_t>(milliseconds)));
}

// The members every request of the page may set: headers and a time-out.
struct RequestArgs {
    // Absent and empty differ: for a download, no headers means those of the check still apply,
    // while an empty list replaces them.
    std::optional<Headers> headers;
    std::optional<std::chrono::milliseconds> timeout;
};

Result<RequestArgs> decode_request_args(const Json& args, std::string_view command) {
    RequestArgs request;
    if (auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
        LEAFDOCK_TRY(request.headers, decode_headers(*headers, command));
    }
    LEAFDOCK_TRY(request.timeout, decode_timeout(args, command));
    return request;
}

// `deadline` is the overall limit of this kind of request when the options name no time-out.
HttpRequest request_for(const std::string& url, const Headers& headers, const UpdaterSettings& settings,
                        const CheckOptions& options, const HttpRequest& transport, const TransferLimits& limits,
                        std::chrono::milliseconds deadline) {
    // Starts from a copy of the shared transport, so a field not set below keeps the value it has
    // there.
    HttpRequest request = transport;
    request.url = url;
    request.headers = headers;
    // A time-out from the page is used alone: with 5000 given, the request gets 5 seconds overall,
    // and the connect and low-speed limits stay as the transport has them. Without one, all three
    // limits apply, with 60 seconds overall for a check and 6 hours for a download by default.
    if (options.timeout) {
        request.timeout = options.timeout;
    } else {
        request.timeout = deadline;
        request.connect_timeout = limits.connect;
        request.low_speed = limits.low_speed;
    }
    request.proxy = options.proxy;
    request.allow_plain_http = settings.dangerous_insecure_transport_protocol;
    request.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
    request.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
    // Sized for a manifest; package_request raises it after this function returns.
    request.max_body_bytes = kMaxManifestBytes;
    return request;
}

}  // namespace

Result<CheckOptions> decode_check_options(const Json& args) {
    CheckOptions options;
    // Arguments that are not an object count as no options at all, so the defaults apply and no
    // error is reported.
    if (!args.is_object()) {
        return options;
    }
    LEAFDOCK_TRY(RequestArgs request, decode_request_args(args, kCheck));
    // A check has no earlier headers to fall back on, so absent and empty become the same here.
    options.headers = std::move(request.headers).value_or(Headers{});
    options.timeout = request.timeout;
    // Each key is paired with a pointer to the member it fills, so both go through the same rules
    // for missing, null and mistyped values.
    for (auto [key, field] : {std::pair{"proxy", &options.proxy}, std::pair{"target", &options.target}}) {
        LEAFDOCK_TRY(*field, optional_text(args, key));
    }
    if (auto downgrades = args.find("allowDowngrades"); downgrades != args.end() && !downgrades->is_null()) {
        if (!downgrades->is_boolean()) {
            return args_error("allowDowngrades",
                              "invalid type: " + bridge::describe_value(*downgrades) + ", expected a boolean");
        }
        options.allow_downgrades = downgrades->get<bool>();
    }
    return options;
}

namespace {

// Works on a copy, so these defaults do not enter the options that the record keeps. Otherwise the
// check's JSON Accept would look like the page's own choice and be sent with the download.
Headers check_headers(const CheckOptions& options, const HostIdentity& identity) {
    Headers headers = options.headers;
    if (!has_header(headers, "Accept")) {
        headers.emplace_back("Accept", "application/json");
    }
    if (!has_header(headers, "User-Agent")) {
        headers.emplace_back("User-Agent", identity.user_agent);
    }
    return headers;
}

// Asks the endpoints in order for the first valid manifest; nullopt when one answers 204 (no update).
// A failed request or an unreadable manifest moves on to the next endpoint, and is the answer only
// when no later endpoint answers.
Result<std::optional<Manifest>> ask_endpoints(const UpdaterSettings& settings, const HostIdentity& identity,
                                              const CheckOptions& options, const HttpRequest& transport,
                                              const TransferLimits& limits, const Fetch& fetch) {
    const Headers headers = check_headers(options, identity);
    // A target from the page stands in for the operating system word in the URL, and
    // choose_package later uses the same text as the only key to look up.
    const UrlVariables variables{
        .current_version = encode_version(version_text(identity.current_version)),
        .target = options.target.value_or(identity.os),
        .arch = identity.arch,
        .bundle_type = identity.package_kind,
    };
    // Holds the latest failure only; each new one overwrites the one before.
    std::optional<Error> remembered;
    for (const std::string& endpoint : settings.endpoints) {
        const std::string url = replace_url_variables(normalize_endpoint(endpoint), variables);
        LEAFDOCK_TRY_VOID(check_url(url));
        auto response = fetch(request_for(url, headers, settings, options, transport, limits, limits.check));
        if (!response) {
            remembered = response.error();
            continue;
        }
        // A status outside 2xx leaves the remembered error as it is. If every endpoint answers
        // 404, nothing is remembered and the general message at the end is returned.
        if (response->status < 200 || response->status > 299) {
            continue;
        }
        // Must come before the body is parsed, since a 204 answer has none. It also ends the
        // search, so later endpoints are not asked.
        if (response->status == 204) {
            return std::optional<Manifest>();
        }
        LEAFDOCK_TRY(const Json document, parse_json_body(response->body));
        auto manifest = decode_manifest(document);
        if (!manifest) {
            remembered = manifest.error();
            continue;
        }
        return std::optional<Manifest>(std::move(*manifest));
    }
    if (remembered) {
        return *remembered;
    }
    return make_error("Could not fetch a valid release JSON from the remote");
}

}  // namespace

// There are three outcomes: a record when an update is offered, nullopt when there is none, and an
// error when the check could not be completed. An endpoint's 204 and a version that is not
// accepted as an update both give nullopt.
Result<std::optional<UpdateRecord>> check_for_update(const UpdaterSettings& settings, const HostIdentity& identity,
                                                     const CheckOptions& options, const HttpRequest& transport,
                                                     const TransferLimits& limits, const Fetch& fetch) {
    if (settings.endpoints.empty()) {
        return make_error("Updater does not have any endpoints set.");
    }
    LEAFDOCK_TRY(std::optional<Manifest> found, ask_endpoints(settings, identity, options, transport, limits, fetch));
    if (!found) {
        return std::optional<UpdateRecord>();
    }

    // Chosen before the version decision: a manifest without this platform fails even when older.
    LEAFDOCK_TRY(const auto chosen, choose_package(*found, options.target,
                                                   target_keys(identity.os, identity.arch, identity.package_kind)));
    if (!is_update(identity.current_version, found->version, options.allow_downgrades)) {
        return std::optional<UpdateRecord>();
    }
    // The URL and signature come from the same chosen entry and must stay together. The options,
    // settings and identity are stored because package_request reads them again.
    return std::optional<UpdateRecord>(UpdateRecord{
        .current_version = identity.current_version,
        .version = found->version,
        .pub_date = found->pub_date,
        .notes = found->notes,
        .url = chosen.entry.url,
        .signature = chosen.entry.signature,
        .target_key = chosen.key,
        .raw_json = std::move(found->raw),
        .options = options,
        .settings = settings,
        .identity = identity,
    });
}

Result<DownloadOptions> decode_download_options(const Json& args, std::string_view command) {
    DownloadOptions options;
    // This number is the one update_info gives the page as "rid"; it names the record the download
    // is for.
    LEAFDOCK_TRY(options.rid, bridge::decode_u32(args, command, "rid"));
    LEAFDOCK_TRY(RequestArgs request, decode_request_args(args, command));
    // Stays optional, unlike in the check, so that package_request can tell "not given" from an
    // empty list.
    options.headers = std::move(request.headers);
    options.timeout = request.timeout;
    return options;
}

HttpRequest package_request(const UpdateRecord& record, const DownloadOptions& options, const HttpRequest& transport,
                            const TransferLimits& limits) {
    // A copy, so that what one download call overrides does not change the record for the next.
    CheckOptions settings = record.options;
    if (options.headers) {
        // Replaces the whole list without merging: a header set for the check is gone unless it is
        // repeated here.
        settings.headers = *options.headers;
    }
    if (options.timeout) {
        settings.timeout = options.timeout;
    }
    Headers headers = settings.headers;
    // Tested after the override, so an Accept the page named for the check is still sent when the
    // download gives no headers.
    if (!has_header(headers, "Accept")) {
        headers.emplace_back("Accept", "application/octet-stream");
    }
    if (!has_header(headers, "User-Agent")) {
        headers.emplace_back("User-Agent", record.identity.user_agent);
    }
    HttpRequest request =
        request_for(record.url, headers, record.settings, settings, transport, limits, limits.download);
    // Has to follow request_for, which sets the much smaller manifest limit; this allows 512 MiB.
    request.max_body_bytes = kMaxPackageBytes;
    return request;
}

Result<Json> update_info(std::uint32_t rid, const UpdateRecord& record) {
    // Stays null when the manifest gave no date. A date that is there but cannot be formatted
    // fails the whole call instead of being dropped.
    Json date = nullptr;
    if (record.pub_date) {
        auto text = format_rfc3339(*record.pub_date);
        if (!text) {
            return make_error("Failed to format date");
        }
        date = *text;
    }
    Json info = Json::object();
    info["rid"] = rid;
    info["currentVersion"] = version_text(record.current_version);
    info["version"] = version_text(record.version);
    info["date"] = std::move(date);
    // Missing notes become null, so the page can tell them from empty ones.
    info["body"] = record.notes ? Json(*record.notes) : Json(nullptr);
    info["rawJson"] = record.raw_json;
    return info;
}

}  // namespace leafdock::update
