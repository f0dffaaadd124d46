#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "update/package_kind.hpp"

namespace leafdock::update {

// Far above any package this application ships, far below what a host can hold in memory twice.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{512} << 20;
// As many as a ZIP without its 64-bit extension holds; a package needs a handful, and beyond this a
// few dozen bytes of central directory per entry could ask for millions of files.
inline constexpr std::uint64_t kMaxArchiveEntries = 65535;

inline constexpr std::string_view kBinaryNotFoundText = "binary for the current target not found in the archive";

// The entry's name as a relative path of "/"-separated components ("\" separates too, "." and
// empty components dropped), or a refusal naming the entry when it could land anywhere but inside
// the folder it is unpacked into, on this system or on Windows.
Result<std::string> safe_entry_path(std::string_view entry_name);

// ExecutableInstaller for a name ending in exactly ".exe", WindowsInstaller for ".msi".
std::optional<PackageKind> installer_kind_of(std::string_view file_name);

// The bytes of the regular file `name` at the archive's top level, read from memory; a link,
// a file larger than `max_bytes` or one whose bytes disagree with its header is refused.
Result<std::vector<std::uint8_t>> read_top_level_entry(std::span<const std::uint8_t> zip_bytes, std::string_view name,
                                                       std::uint64_t max_bytes = kMaxUnpackedBytes);

// Where an archive's entries go: paths are safe_entry_path results, and every folder is made
// before anything inside it.
class UnpackTarget {
public:
    virtual ~UnpackTarget() = default;
    virtual Result<void> make_directory(const std::string& path) = 0;
    virtual Result<void> begin_file(const std::string& path) = 0;
    virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
    virtual Result<void> end_file() = 0;
};

// Checks every entry first (names, links, sizes, a file and a folder or two files at one path),
// so that a refused archive gives the target nothing at all; then hands the entries over in
// archive order, refusing one whose bytes outgrow its header.
Result<void> unpack_zip_into(std::span<const std::uint8_t> zip_bytes, UnpackTarget& target,
                             std::uint64_t max_bytes = kMaxUnpackedBytes);

// Implemented per platform.

// Unpacks into the folder `directory_fd`, creating every file and folder anew, never through a link.
Result<void> unpack_zip(std::span<const std::uint8_t> zip_bytes, int directory_fd,
                        std::uint64_t max_bytes = kMaxUnpackedBytes);

// The installer among an unpacked package's top-level regular files, given in the order the file
// system lists them: the first whose name has installer_kind_of; otherwise kBinaryNotFoundText.
Result<std::pair<std::string, PackageKind>> first_installer(const std::vector<std::string>& regular_files);

// first_installer() of the folder's top-level regular files.
Result<std::string> first_installer_in_directory(int directory_fd);

}  // namespace leafdock::update
