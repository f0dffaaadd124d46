#include "bridge/byte_parcels.hpp"

namespace leafdock::bridge {

std::string ByteParcels::park(Bytes bytes, Clock::time_point now) {
    sweep(now);
    std::string token = make_token_();
    parcels_.insert_or_assign(token, Parcel{std::move(bytes), now});
    return token;
}

std::size_t ByteParcels::sweep(Clock::time_point now) {
    return std::erase_if(parcels_, [now](const auto& entry) { return now - entry.second.parked > kUnclaimedLifetime; });
}

std::optional<Bytes> ByteParcels::claim(std::string_view token) {
    auto it = parcels_.find(token);
    if (it == parcels_.end()) {
        return std::nullopt;
    }
    Bytes bytes = std::move(it->second.bytes);
    parcels_.erase(it);
    return bytes;
}

Json parcel_reference(std::string_view token) {
    Json reference = Json::object();
    reference[std::string(kParcelMember)] = std::string(token);
    return reference;
}

Json bytes_for_page(std::vector<std::uint8_t> bytes, ByteParcels* parcels) {
    if (parcels != nullptr) {
        return parcel_reference(parcels->park(std::move(bytes)));
    }
    return Json(bytes);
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
