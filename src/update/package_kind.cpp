/*
 * Tells a package's kind by comparing its leading bytes with known file signatures, and answers an
 * error when none of them matches. The signatures start differently from one another, so the order
 * of the tests does not affect the result.
 */
#include "update/package_kind.hpp"

#include <algorithm>
#include <array>

namespace leafdock::update {

namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& magic) {
    // The length is tested first because std::equal reads N bytes from the input without checking
    // its end. Input shorter than the signature is simply no match.
    return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

bool is_zip(std::span<const std::uint8_t> bytes) {
    // Local file header, empty archive, or spanned archive; the last one also behind its "PK00" marker.
    static constexpr std::array<std::uint8_t, 4> kLocal{'P', 'K', 0x03, 0x04};
    static constexpr std::array<std::uint8_t, 4> kEmpty{'P', 'K', 0x05, 0x06};
    static constexpr std::array<std::uint8_t, 4> kSpanned{'P', 'K', 0x07, 0x08};
    static constexpr std::array<std::uint8_t, 8> kMarkedSpanned{'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04};
    return starts_with(bytes, kLocal) || starts_with(bytes, kEmpty) || starts_with(bytes, kSpanned) ||
           starts_with(bytes, kMarkedSpanned);
}

}  // namespace

Result<PackageKind> detect_package_kind(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 2> kExecutable{'M', 'Z'};
    static constexpr std::array<std::uint8_t, 8> kCompoundFile{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    static constexpr std::array<std::uint8_t, 4> kElf{0x7F, 'E', 'L', 'F'};
    // The shortest signature has two bytes, so anything shorter, empty input included, goes
    // straight to the error.
    if (bytes.size() >= 2) {
        if (is_zip(bytes)) {
            return PackageKind::Zip;
        }
        // Two bytes decide this case: whatever begins with "MZ" is taken for an executable
        // installer, and nothing further in the file is examined.
        if (starts_with(bytes, kExecutable)) {
            return PackageKind::ExecutableInstaller;
        }
        if (starts_with(bytes, kCompoundFile)) {
            return PackageKind::WindowsInstaller;
        }
        if (starts_with(bytes, kElf)) {
            return PackageKind::Elf;
        }
    }
    return make_error("invalid updater binary format");
}

}  // namespace leafdock::update
