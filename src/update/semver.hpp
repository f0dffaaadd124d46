#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace leafdock::update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    friend bool operator==(const Version&, const Version&) = default;
};

// Semantic Versioning 2.0.0 text, exactly: no leading "v", no leading zeros in numbers.
Result<Version> parse_version(std::string_view text);

// Manifests may write "v1.2.0" (or "vv1.2.0"): every leading "v" is dropped first.
Result<Version> parse_manifest_version(std::string_view text);

std::string version_text(const Version& version);

// Negative, zero or positive. Precedence ignores build metadata, as Semantic Versioning says.
int compare_precedence(const Version& a, const Version& b);

// Precedence, then build metadata, so that "0.1.0+1" is offered over a running "0.1.0".
int compare_versions(const Version& a, const Version& b);

bool is_update(const Version& current, const Version& offered, bool allow_downgrades);

}  // namespace leafdock::update
