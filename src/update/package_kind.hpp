#pragma once

#include <cstdint>
#include <span>

#include "common/result.hpp"

namespace leafdock::update {

enum class PackageKind { Zip, ExecutableInstaller, WindowsInstaller, Elf };

// Judged by the first bytes alone, never by the name the package was served under.
Result<PackageKind> detect_package_kind(std::span<const std::uint8_t> bytes);

}  // namespace leafdock::update
