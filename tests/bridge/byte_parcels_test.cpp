#include "bridge/byte_parcels.hpp"

#include <gtest/gtest.h>

#include "support/byte_source_bytes.hpp"

namespace leafdock::bridge {
namespace {

using testing::bytes_of;

ByteParcels counting_parcels() {
    return ByteParcels([next = 0]() mutable { return "t" + std::to_string(next++); });
}

TEST(ByteParcels, HandsEachParcelOutOnce) {
    auto parcels = counting_parcels();
    const std::string token = parcels.park({1, 2, 3});
    EXPECT_EQ(bytes_of(parcels.claim("unknown")), std::nullopt);
    EXPECT_EQ(bytes_of(parcels.claim(token)), (Bytes{1, 2, 3}));
    EXPECT_EQ(bytes_of(parcels.claim(token)), std::nullopt);
}

TEST(ByteParcels, DropsParcelsNobodyClaimedInTime) {
    auto parcels = counting_parcels();
    const auto start = ByteParcels::Clock::now();
    const std::string old = parcels.park({1}, start);
    const std::string recent = parcels.park({2}, start + ByteParcels::kUnclaimedLifetime / 2);
    parcels.park({3}, start + ByteParcels::kUnclaimedLifetime + std::chrono::seconds(1));
    EXPECT_EQ(bytes_of(parcels.claim(old)), std::nullopt);
    EXPECT_EQ(bytes_of(parcels.claim(recent)), Bytes{2});
}

TEST(ByteParcels, ASweepDropsOnlyParcelsPastTheirLifetime) {
    auto parcels = counting_parcels();
    const auto start = ByteParcels::Clock::now();
    const std::string old = parcels.park({1}, start);
    const std::string recent = parcels.park({2}, start + std::chrono::seconds(30));
    EXPECT_EQ(parcels.sweep(start + ByteParcels::kUnclaimedLifetime), 0U);
    EXPECT_EQ(parcels.size(), 2U);
    EXPECT_EQ(parcels.sweep(start + ByteParcels::kUnclaimedLifetime + std::chrono::seconds(1)), 1U);
    EXPECT_EQ(parcels.size(), 1U);
    EXPECT_EQ(bytes_of(parcels.claim(old)), std::nullopt);
    EXPECT_EQ(bytes_of(parcels.claim(recent)), Bytes{2});
    EXPECT_EQ(parcels.sweep(start + std::chrono::hours(1)), 0U);
}

TEST(ByteParcels, AReferenceIsAnObjectWithOneTokenMember) {
    EXPECT_EQ(parcel_reference("abc").dump(), R"({"__bytes__":"abc"})");
    EXPECT_EQ(parcel_token(parcel_reference("abc")), "abc");
    for (const char* text : {R"({"__bytes__":1})", R"({"__bytes__":"a","x":1})", R"(["abc"])", R"("abc")", "{}"}) {
        EXPECT_EQ(parcel_token(Json::parse(text)), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace leafdock::bridge
