#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/byte_parcels.hpp"
#include "shell/scheme.hpp"
#include "shell/socket.hpp"
#include "shell/spool_file.hpp"

namespace leafdock::bridge {

// Where the page sends and fetches raw bytes on the host's scheme, and the header with its key.
inline constexpr std::string_view kParcelPath = "/__bridge/parcels";
inline constexpr std::string_view kKeyHeader = "X-Leafdock-Key";

// Moves byte payloads between the page and the host raw, far faster than as JSON numbers, on two
// roads with the same rules. On the loopback WebSocket (the fast one) a socket opened at
// kParcelPath?key=K&length=N receives N bytes, parks them and answers the token, and one opened at
// kParcelPath/<token>?key=K sends that parcel. On the host's scheme, POST kParcelPath parks the
// body and answers its token and GET kParcelPath/<token> hands the parcel out. A parcel goes out
// once; only the host's own page may do either: the key must match and the sending page must be
// of the host's origin. No upload may exceed kMaxParcelBytes.
class ParcelRoute {
public:
    // Where a socket's upload is stored as it arrives: the host spools large ones to disk.
    using MakeStore = std::function<Result<std::unique_ptr<ByteStore>>(std::uint64_t length)>;

    // Without `make_store`, uploads are kept in memory.
    ParcelRoute(bridge::ByteParcels& parcels, std::string key, std::string origin, MakeStore make_store = nullptr)
        : parcels_(parcels), key_(std::move(key)), origin_(std::move(origin)), make_store_(std::move(make_store)) {}

    // nullopt when the request is not addressed to this route and has no body to refuse. A body is
    // read only for the own page's upload, after its key and origin have passed.
    std::optional<shell::SchemeResponse> serve(shell::SchemeRequest& request);

    shell::SocketPlan plan_socket(const shell::SocketOpened& opened);

private:
    [[nodiscard]] bool from_own_page(const shell::SchemeRequest& request) const;

    bridge::ByteParcels& parcels_;
    std::string key_;
    std::string origin_;
    MakeStore make_store_;
};

// Uploads up to this size stay in memory; larger ones wait on disk.
inline constexpr std::uint64_t kSpooledUploadBytes = std::uint64_t{4} * 1024 * 1024;

// Uploads up to this size move into memory when their spool file cannot take them: a full or
// failing temporary folder does not stop a rewrite whose target's volume has room.
inline constexpr std::uint64_t kMemoryFallbackBytes = ParcelLimits{}.memory_bytes;

using MakeSpool = std::function<Result<std::unique_ptr<ByteStore>>()>;

// The host's stores: memory for small uploads, a spool file from `make_spool` for the others.
Result<std::unique_ptr<ByteStore>> host_upload_store(std::uint64_t length, const MakeSpool& make_spool);
inline Result<std::unique_ptr<ByteStore>> host_upload_store(std::uint64_t length) {
    return host_upload_store(length, shell::make_spool_file);
}

}  // namespace leafdock::bridge
