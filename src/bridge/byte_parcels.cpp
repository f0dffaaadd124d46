#include "bridge/byte_parcels.hpp"

namespace leafdock::bridge {

std::string ByteParcels::park(Bytes bytes, Clock::time_point now) {
    return park(std::make_unique<MemoryBytes>(std::move(bytes)), now);
}

std::string ByteParcels::park(std::unique_ptr<ByteSource> bytes, Clock::time_point now) {
    sweep(now);
    std::string token = make_token_();
    parcels_.insert_or_assign(token, Parcel{std::move(bytes), now});
    return token;
}

std::size_t ByteParcels::sweep(Clock::time_point now) {
    return std::erase_if(parcels_, [now](const auto& entry) { return now - entry.second.parked > kUnclaimedLifetime; });
}

std::unique_ptr<ByteSource> ByteParcels::claim(std::string_view token) {
    auto it = parcels_.find(token);
    if (it == parcels_.end()) {
        return nullptr;
    }
    std::unique_ptr<ByteSource> bytes = std::move(it->second.bytes);
    parcels_.erase(it);
    return bytes;
}

Json parcel_reference(std::string_view token) {
    Json reference = Json::object();
    reference[std::string(kParcelMember)] = std::string(token);
    return reference;
}

Result<Json> bytes_for_page(std::unique_ptr<ByteSource> bytes, ByteParcels* parcels) {
    if (parcels != nullptr) {
        return parcel_reference(parcels->park(std::move(bytes)));
    }
    LEAFDOCK_TRY(const Bytes whole, read_all(*bytes));
    return Json(whole);
}

std::optional<std::string> parcel_token(const Json& value) {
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
