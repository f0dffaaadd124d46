#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "common/byte_source.hpp"

namespace leafdock::bridge {

// No parcel is larger: the page's byte arrays and the PDF library stop well short of this, and an
// upload that announces more is refused before any of it is stored.
inline constexpr std::uint64_t kMaxParcelBytes = std::uint64_t{2} * 1024 * 1024 * 1024;

// What the host holds for one page at a time; past either bound a call fails, and nothing else.
struct ParcelLimits {
    // Bytes of parked parcels that sit in memory: small uploads, uploads over the scheme, reads
    // where files are read whole. A single parcel may pass it while nothing else is in memory.
    std::uint64_t memory_bytes = std::uint64_t{512} * 1024 * 1024;
    // Parked parcels: each may hold a file open.
    std::size_t parcels = 512;
    // Uploads being received, parked or being written out: each holds a file and a socket.
    std::size_t uploads = 32;
};

// Byte payloads that travel beside a call instead of inside its JSON: the page uploads bytes
// before a call and names them in its arguments, and a command parks the bytes it answers for the
// page to fetch. Each parcel is handed out once, under a token nobody can guess. A parcel is a
// source of bytes: a buffer, a file being read, or an upload waiting on disk. Main thread only.
class ByteParcels {
public:
    using Clock = std::chrono::steady_clock;
    // A parcel nobody claimed within this time belongs to a call that was abandoned.
    static constexpr std::chrono::seconds kUnclaimedLifetime{120};

    explicit ByteParcels(std::function<std::string()> make_token, ParcelLimits limits = {})
        : make_token_(std::move(make_token)), limits_(limits), uploads_(std::make_shared<std::size_t>(0)) {}

    // Refuses, with the reason, a parcel past the limits.
    Result<std::string> park(std::unique_ptr<ByteSource> bytes, Clock::time_point now = Clock::now());
    Result<std::string> park(Bytes bytes, Clock::time_point now = Clock::now());
    std::unique_ptr<ByteSource> claim(std::string_view token);
    // Drops the parcels that outlived kUnclaimedLifetime at `now` and answers how many. The host
    // calls it on a timer: a call abandoned last gives its memory back without waiting for another.
    std::size_t sweep(Clock::time_point now = Clock::now());
    [[nodiscard]] std::size_t size() const { return parcels_.size(); }

    // Makes `store` count as one of the page's uploads for as long as it lives, parked or not; past
    // ParcelLimits::uploads, refuses before `store` is even made.
    Result<std::unique_ptr<ByteStore>> count_upload(const std::function<Result<std::unique_ptr<ByteStore>>()>& store);
    [[nodiscard]] std::size_t uploads() const { return *uploads_; }

private:
    struct Parcel {
        std::unique_ptr<ByteSource> bytes;
        Clock::time_point parked;
        std::uint64_t memory_bytes = 0;
    };

    void forget(const Parcel& parcel) { memory_bytes_ -= parcel.memory_bytes; }

    std::function<std::string()> make_token_;
    ParcelLimits limits_;
    std::map<std::string, Parcel, std::less<>> parcels_;
    std::uint64_t memory_bytes_ = 0;
    // Shared with the uploads' stores, which may outlive this.
    std::shared_ptr<std::size_t> uploads_;
};

// How a parcel is named inside JSON, in arguments and in results: {"__bytes__": token}.
inline constexpr std::string_view kParcelMember = "__bytes__";

Json parcel_reference(std::string_view token);

// How a parcel handed over in shared memory is named in a result: {"__shared_bytes__": token}. The
// bytes come to the page beside the result, as a shared buffer that carries the same reference.
inline constexpr std::string_view kSharedParcelMember = "__shared_bytes__";

Json shared_parcel_reference(std::string_view token);

// Bytes as the page receives them: parked, with a reference in their place, when there is a
// parcel store (`parcels`), else a JSON array.
Result<Json> bytes_for_page(std::unique_ptr<ByteSource> bytes, ByteParcels* parcels);

// The token when `value` is a parcel reference.
std::optional<std::string> parcel_token(const Json& value);

}  // namespace leafdock::bridge
