#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "bridge/args.hpp"
#include "common/result.hpp"
#include "update/http_client.hpp"
#include "update/manifest.hpp"
#include "update/semver.hpp"
#include "update/transfer_limits.hpp"
#include "update/updater_settings.hpp"

namespace leafdock::update {

// The arguments of `plugin:updater|check`.
struct CheckOptions {
    Headers headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    std::optional<std::string> target;
    bool allow_downgrades = false;
};

Result<CheckOptions> decode_check_options(const bridge::Json& args);

// Who is asking: the running version, the words of its platform, and the User-Agent that every
// request sends unless the page names its own.
struct HostIdentity {
    Version current_version;
    std::string os;
    std::string arch;
    std::string package_kind;
    std::string user_agent;
};

// What a found update leaves in the resource table; the download reads it again.
struct UpdateRecord {
    Version current_version;
    Version version;
    std::optional<DateTime> pub_date;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
    std::string target_key;
    bridge::Json raw_json;
    CheckOptions options;
    UpdaterSettings settings;
    HostIdentity identity;
};

using Fetch = std::function<Result<HttpResponse>(const HttpRequest& request)>;

// Each endpoint once, in order. `transport` carries what every request shares (the test
// authority, say); the check fills in the rest, `limits` when the options name no time-out.
Result<std::optional<UpdateRecord>> check_for_update(const UpdaterSettings& settings, const HostIdentity& identity,
                                                     const CheckOptions& options, const HttpRequest& transport,
                                                     const TransferLimits& limits, const Fetch& fetch);

// The arguments of `plugin:updater|download` and `download_and_install` besides the channel:
// headers and a time-out given here replace the record's for that call.
struct DownloadOptions {
    std::uint32_t rid = 0;
    std::optional<Headers> headers;
    std::optional<std::chrono::milliseconds> timeout;
};

Result<DownloadOptions> decode_download_options(const bridge::Json& args, std::string_view command);

// The package's GET, with the check's client settings and an Accept of raw bytes unless given;
// `limits` when neither the check nor this call named a time-out.
HttpRequest package_request(const UpdateRecord& record, const DownloadOptions& options, const HttpRequest& transport,
                            const TransferLimits& limits);

// The page's view of a found update; members in the order the page reads them.
Result<bridge::Json> update_info(std::uint32_t rid, const UpdateRecord& record);

}  // namespace leafdock::update
