/*
 * Checks the store that holds bytes under a token until someone claims them. Parking returns a
 * token, claiming it takes the bytes out, and parcels left too long are dropped, either by a sweep
 * or when another one is parked. The tests pass in their own times instead of waiting, and use
 * counters for tokens and small limits so that the outcomes can be worked out by hand.
 */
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
    const std::string token = *parcels.park({1, 2, 3});
    // An unknown token finds nothing and leaves the parked parcel alone.
    EXPECT_EQ(bytes_of(parcels.claim("unknown")), std::nullopt);
    EXPECT_EQ(bytes_of(parcels.claim(token)), (Bytes{1, 2, 3}));
    EXPECT_EQ(bytes_of(parcels.claim(token)), std::nullopt);
}

TEST(ByteParcels, DropsParcelsNobodyClaimedInTime) {
    auto parcels = counting_parcels();
    const auto start = ByteParcels::Clock::now();
    const std::string old = *parcels.park({1}, start);
    const std::string recent = *parcels.park({2}, start + ByteParcels::kUnclaimedLifetime / 2);
    // Parking also clears out what has expired. At this time the first parcel is one second past
    // its lifetime and goes, while the second is half a lifetime younger and stays. The claims
    // below pass no time, so the dropping is seen to happen here.
    ASSERT_TRUE(parcels.park({3}, start + ByteParcels::kUnclaimedLifetime + std::chrono::seconds(1)));
    EXPECT_EQ(bytes_of(parcels.claim(old)), std::nullopt);
    EXPECT_EQ(bytes_of(parcels.claim(recent)), Bytes{2});
}

TEST(ByteParcels, ASweepDropsOnlyParcelsPastTheirLifetime) {
    auto parcels = counting_parcels();
    const auto start = ByteParcels::Clock::now();
    const std::string old = *parcels.park({1}, start);
    const std::string recent = *parcels.park({2}, start + std::chrono::seconds(30));
    // A parcel exactly as old as the lifetime is kept; one second later it is dropped.
    EXPECT_EQ(parcels.sweep(start + ByteParcels::kUnclaimedLifetime), 0U);
    EXPECT_EQ(parcels.size(), 2U);
    EXPECT_EQ(parcels.sweep(start + ByteParcels::kUnclaimedLifetime + std::chrono::seconds(1)), 1U);
    EXPECT_EQ(parcels.size(), 1U);
    EXPECT_EQ(bytes_of(parcels.claim(old)), std::nullopt);
    EXPECT_EQ(bytes_of(parcels.claim(recent)), Bytes{2});
    // Nothing is left to drop, since the second parcel was claimed and not swept.
    EXPECT_EQ(parcels.sweep(start + std::chrono::hours(1)), 0U);
}

TEST(ByteParcels, RefusesAParcelPastItsLimitsAndLeavesTheOthers) {
    // The limits are 8 bytes and 3 parcels. 4 + 4 fits and 4 + 5 does not, yet 9 bytes are taken
    // when nothing else is parked, so a large file can still get through. After that even 1 byte
    // is refused. The last row adds 0 bytes, so the count alone refuses it.
    const struct {
        const char* name;
        std::vector<std::size_t> parked;
        std::size_t next;
        bool taken;
    } cases[] = {
        {"bytes in memory up to the limit", {4}, 4, true},
        {"bytes in memory past the limit", {4}, 5, false},
        {"one parcel past the limit, alone in memory", {}, 9, true},
        {"anything beside a parcel past the limit", {9}, 1, false},
        {"parcels up to their count", {1, 1}, 1, true},
        {"parcels past their count", {1, 1, 1}, 0, false},
    };
    for (const auto& c : cases) {
        ByteParcels parcels([next = 0]() mutable { return "t" + std::to_string(next++); },
                            ParcelLimits{.memory_bytes = 8, .parcels = 3, .uploads = 2});
        std::vector<std::string> tokens;
        for (const std::size_t size : c.parked) {
            tokens.push_back(*parcels.park(Bytes(size, 1)));
        }
        const auto next = parcels.park(Bytes(c.next, 2));
        EXPECT_EQ(next.ok(), c.taken) << c.name;
        if (!next) {
            EXPECT_NE(next.error().message.find("at a time"), std::string::npos) << c.name;
            // A refusal must not push out parcels already parked.
            EXPECT_EQ(parcels.size(), c.parked.size()) << c.name;
            // A claimed parcel makes room again.
            if (!tokens.empty()) {
                EXPECT_EQ(bytes_of(parcels.claim(tokens.front())), Bytes(c.parked.front(), 1)) << c.name;
                EXPECT_TRUE(parcels.park(Bytes(c.next, 2))) << c.name;
            }
        }
    }
}

TEST(ByteParcels, CountsAnUploadUntilItsBytesAreLetGo) {
    ByteParcels parcels([next = 0]() mutable { return "t" + std::to_string(next++); },
                        ParcelLimits{.memory_bytes = 8, .parcels = 3, .uploads = 2});
    int made = 0;
    // Counts how often a store is made, to show below that the refused third upload never got as
    // far as making one.
    const auto memory = [&made]() -> Result<std::unique_ptr<ByteStore>> {
        ++made;
        return std::unique_ptr<ByteStore>(std::make_unique<MemoryBytes>());
    };
    auto first = parcels.count_upload(memory);
    auto second = parcels.count_upload(memory);
    ASSERT_TRUE(first && second);
    const auto third = parcels.count_upload(memory);
    ASSERT_FALSE(third);
    EXPECT_NE(third.error().message.find("uploads"), std::string::npos);
    EXPECT_EQ(made, 2);
    // Parked, an upload still counts; claimed and let go, it no longer does.
    ASSERT_TRUE((*first)->append(Bytes{5}));
    const std::string token = *parcels.park(std::move(*first));
    EXPECT_FALSE(parcels.count_upload(memory));
    // The claimed bytes are a temporary that is gone after this line, which frees one of the two
    // upload places; the other still belongs to second.
    EXPECT_EQ(bytes_of(parcels.claim(token)), Bytes{5});
    EXPECT_EQ(parcels.uploads(), 1U);
    EXPECT_TRUE(parcels.count_upload(memory));
}

TEST(ByteParcels, AReferenceIsAnObjectWithOneTokenMember) {
    EXPECT_EQ(parcel_reference("abc").dump(), R"({"__bytes__":"abc"})");
    EXPECT_EQ(parcel_token(parcel_reference("abc")), "abc");
    // The token must be a string and the object's single member, so an ordinary answer that merely
    // contains this name is not taken for a reference.
    for (const char* text : {R"({"__bytes__":1})", R"({"__bytes__":"a","x":1})", R"(["abc"])", R"("abc")", "{}"}) {
        EXPECT_EQ(parcel_token(Json::parse(text)), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace leafdock::bridge
