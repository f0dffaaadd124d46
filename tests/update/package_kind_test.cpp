/*
 * Feeds short byte strings to detect_package_kind and compares the detected kind, or the error
 * text, with a table. Signatures stand next to the same bytes cut short, which must be refused.
 */
#include "update/package_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace leafdock::update {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PackageKind, RecognisesThePackageByItsFirstBytesInTableOrder) {
    using namespace std::string_literals;
    // An empty kind means that detection must fail. The bytes are a std::string built with the s
    // suffix, so a zero byte inside a literal counts: "MZ\x90\0"s has four bytes.
    struct Case {
        std::string bytes;
        std::optional<PackageKind> kind;
    };
    for (const Case& c : std::initializer_list<Case>{
             {""s, std::nullopt},
             {"M"s, std::nullopt},
             {"MZ"s, PackageKind::ExecutableInstaller},
             {"MZ\x90\0"s, PackageKind::ExecutableInstaller},
             {"PK\x03\x04"s, PackageKind::Zip},
             {"PK\x05\x06"s, PackageKind::Zip},
             {"PK\x07\x08"s, PackageKind::Zip},
             {"PK\x03"s, std::nullopt},
             {"PK\x01\x02"s, std::nullopt},
             {"PK00PK\x03\x04"s, PackageKind::Zip},
             {"PK00PK\x03"s, std::nullopt},
             {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, PackageKind::WindowsInstaller},
             {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, std::nullopt},
             {"\177ELF"s, PackageKind::Elf},
             {"\177EL"s, std::nullopt},
             {"#!/bin/sh\n"s, std::nullopt},
         }) {
        // A zip signature may also follow a leading PK00: in "PK00PK\x03\x04" it starts at offset
        // 4. Without the last byte the same text is refused.
        const auto kind = detect_package_kind(bytes(c.bytes));
        if (c.kind) {
            ASSERT_TRUE(kind) << testing::PrintToString(c.bytes) << ": " << kind.error().message;
            EXPECT_EQ(*kind, *c.kind) << testing::PrintToString(c.bytes);
        } else {
            ASSERT_FALSE(kind) << testing::PrintToString(c.bytes);
            EXPECT_EQ(kind.error().message, "invalid updater binary format");
        }
    }
}

}  // namespace
}  // namespace leafdock::update
