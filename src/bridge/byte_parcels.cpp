/*
 * Holds bytes for the page under tokens that work once: park stores a source and returns its
 * token, claim hands the source over and removes it. There is no timer here; expired parcels are
 * dropped when sweep runs, which park does first. memory_bytes_ grows with each parked parcel, and
 * every removal calls forget before the entry is erased, an order to keep in new code. Uploads are
 * counted separately, by the lifetime of their stores.
 */
#include "bridge/byte_parcels.hpp"

namespace leafdock::bridge {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Rounds up, so that a single byte reads as "1 MiB" and not as "0 MiB".
std::string in_mib(std::uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

// A store that counts as one upload while it lives.
class CountedUpload final : public ByteStore {
public:
    // The counter is shared, so a store may outlive the ByteParcels that made it and still count
    // itself out. Copying and moving are deleted to keep one increment per decrement.
    CountedUpload(std::unique_ptr<ByteStore> store, std::shared_ptr<std::size_t> uploads)
        : store_(std::move(store)), uploads_(std::move(uploads)) {
        ++*uploads_;
    }
    CountedUpload(const CountedUpload&) = delete;
    CountedUpload& operator=(const CountedUpload&) = delete;
    CountedUpload(CountedUpload&&) = delete;
    CountedUpload& operator=(CountedUpload&&) = delete;
    ~CountedUpload() override { --*uploads_; }

    [[nodiscard]] std::uint64_t size() const override { return store_->size(); }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return store_->read_at(offset, into);
    }
    Result<void> append(std::span<const std::uint8_t> bytes) override { return store_->append(bytes); }
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> contiguous() const override {
        return store_->contiguous();
    }

private:
    std::unique_ptr<ByteStore> store_;
    std::shared_ptr<std::size_t> uploads_;
};

}  // namespace

Result<std::string> ByteParcels::park(Bytes bytes, Clock::time_point now) {
    return park(std::make_unique<MemoryBytes>(std::move(bytes)), now);
}

Result<std::string> ByteParcels::park(std::unique_ptr<ByteSource> bytes, Clock::time_point now) {
    // Comes before the limits are checked, so that expired parcels do not take up room.
    sweep(now);
    // On any refusal the source is destroyed along with the parameter; the caller does not get it
    // back.
    if (parcels_.size() >= limits_.parcels) {
        return make_error("the host holds " + std::to_string(parcels_.size()) +
                          " byte parcels for the page already, the most it keeps at a time");
    }
    // Only bytes that lie in memory as one piece count here; other sources cost 0 and are bounded
    // by the number of parcels alone.
    const std::uint64_t memory = bytes->contiguous() ? bytes->size() : 0;
    // One parcel past the bound is taken while it is the only one in memory: where files are read
    // whole (Windows), a large PDF must still reach the page.
    const bool alone = memory_bytes_ == 0;
    // The first test guards the subtraction, which would wrap around when a lone large parcel
    // already exceeds the limit. With a limit of 64 MiB and 40 held, say, 24 more fit and 25 are
    // refused.
    if (!alone && memory > 0 &&
        (memory_bytes_ >= limits_.memory_bytes || memory > limits_.memory_bytes - memory_bytes_)) {
        return make_error("the host holds " + in_mib(memory_bytes_) + " of bytes for the page already; " +
                          in_mib(memory) + " more would pass the " + in_mib(limits_.memory_bytes) +
                          " it keeps at a time");
    }
    std::string token = make_token_();
    // A repeated token replaces its parcel; emplace alone would keep the old one, with the new
    // bytes counted but lost.
    if (auto old = parcels_.find(token); old != parcels_.end()) {
        forget(old->second);
        parcels_.erase(old);
    }
    memory_bytes_ += memory;
    parcels_.emplace(token, Parcel{std::move(bytes), now, memory});
    return token;
}

std::size_t ByteParcels::sweep(Clock::time_point now) {
    return std::erase_if(parcels_, [this, now](const auto& entry) {
        // A parcel exactly as old as the limit is still kept.
        if (now - entry.second.parked <= kUnclaimedLifetime) {
            return false;
        }
        forget(entry.second);
        return true;
    });
}

// A second claim of the same token gives null. Age is not checked, so an expired parcel can be
// claimed until a sweep removes it.
std::unique_ptr<ByteSource> ByteParcels::claim(std::string_view token) {
    auto it = parcels_.find(token);
    if (it == parcels_.end()) {
        return nullptr;
    }
    // Moved out first, because erasing the entry would destroy the source with it.
    std::unique_ptr<ByteSource> bytes = std::move(it->second.bytes);
    forget(it->second);
    parcels_.erase(it);
    return bytes;
}

Result<std::unique_ptr<ByteStore>> ByteParcels::count_upload(
    const std::function<Result<std::unique_ptr<ByteStore>>()>& store) {
    // Checked before store is called, so a refused upload creates nothing. If store itself fails,
    // the count stays as it was, since only a finished CountedUpload raises it.
    if (*uploads_ >= limits_.uploads) {
        return make_error("the page has " + std::to_string(*uploads_) +
                          " uploads under way already, the most at a time");
    }
    LEAFDOCK_TRY(std::unique_ptr<ByteStore> made, store());
    return std::unique_ptr<ByteStore>(std::make_unique<CountedUpload>(std::move(made), uploads_));
}

Json parcel_reference(std::string_view token) {
    Json reference = Json::object();
    reference[std::string(kParcelMember)] = std::string(token);
    return reference;
}

Json shared_parcel_reference(std::string_view token) {
    Json reference = Json::object();
    reference[std::string(kSharedParcelMember)] = std::string(token);
    return reference;
}

// With a store the page gets a reference holding the token, and a full store is an error, not a
// reason to send the bytes inline. Without one, all bytes are read and sent as an array of
// numbers, such as [37,80].
Result<Json> bytes_for_page(std::unique_ptr<ByteSource> bytes, ByteParcels* parcels) {
    if (parcels != nullptr) {
        LEAFDOCK_TRY(const std::string token, parcels->park(std::move(bytes)));
        return parcel_reference(token);
    }
    LEAFDOCK_TRY(const Bytes whole, read_all(*bytes));
    return Json(whole);
}

std::optional<std::string> parcel_token(const Json& value) {
    // The reference must be the sole member, so a larger result that happens to have a member of
    // that name is not taken for a parcel.
    if (!value.is_object() || value.size() != 1) {
        return std::nullopt;
    }
    auto member = value.find(kParcelMember);
    if (member == value.end() || !member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

}  // namespace leafdock::bridge
