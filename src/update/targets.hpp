#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "update/manifest.hpp"

namespace leafdock::update {

inline constexpr std::string_view kPackageKindPrefix = "__LEAFDOCK_PACKAGE_KIND_";

// "nsis", "deb", "rpm", "appimage", "msi", "zip" or "unknown".
std::string package_kind(std::string_view marker);

// From uname's sysname and machine; anything unrecognised passes through in lower case.
std::string os_word(std::string_view sysname);
std::string arch_word(std::string_view machine);

// "<os>-<arch>-<kind>" then "<os>-<arch>"; only the second when the kind is unknown.
std::vector<std::string> target_keys(std::string_view os, std::string_view arch, std::string_view kind);

struct ChosenPackage {
    std::string key;
    PlatformEntry entry;
};

// `given_target` replaces the computed keys by itself.
Result<ChosenPackage> choose_package(const Manifest& manifest, const std::optional<std::string>& given_target,
                                     const std::vector<std::string>& keys);

}  // namespace leafdock::update
