// Feeds arbitrary bytes to the update package rules: the package kind, the input as an entry name,
// the Linux binary read out of it as an archive, and the archive unpacked into a fresh folder
// nested a few levels down in a folder of its own, so that an entry climbing out would land where
// the checks after each input look.

#include <fcntl.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "shell/posix/unique_fd.hpp"
#include "update/package_kind.hpp"
#include "update/zip_package.hpp"

namespace {

namespace fs = std::filesystem;
namespace update = leafdock::update;
using leafdock::fuzz::expect;

// Small enough that an archive inflating to its limit costs milliseconds, not seconds.
constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 20;

// The checks below are written apart from the product's code, so that the two can disagree.

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    // The size is compared first so that the view never reaches past the end of a short input.
    return bytes.size() >= magic.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), magic.size()) == magic;
}

// Works out from the leading bytes whether a kind must be found and which one, then holds the
// detector to both answers.
void check_kind(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    const auto kind = update::detect_package_kind(bytes);
    const bool zip = starts_with(bytes, "PK\x03\x04"sv) || starts_with(bytes, "PK\x05\x06"sv) ||
                     starts_with(bytes, "PK\x07\x08"sv) || starts_with(bytes, "PK00PK\x03\x04"sv);
    const bool exe = starts_with(bytes, "MZ"sv);
    const bool msi = starts_with(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv);
    // The literal is split because a hex escape takes every hex digit that follows, and the 'E'
    // would otherwise become part of it.
    const bool elf = starts_with(bytes,
                                 "\x7F"
                                 "ELF"sv);
    expect(kind.ok() == (zip || exe || msi || elf), "a package has a kind exactly when it begins with a known magic");
    if (!kind) {
        expect(kind.error().message == "invalid updater binary format", "an unknown package has the one text");
        return;
    }
    // The magics start with different bytes ('P', 'M', 0xD0 and 0x7F), so at most one flag is set.
    // The check above ensures that at least one is, which makes Elf the right last case.
    const auto expected = zip   ? update::PackageKind::Zip
                          : exe ? update::PackageKind::ExecutableInstaller
                          : msi ? update::PackageKind::WindowsInstaller
                                : update::PackageKind::Elf;
    expect(*kind == expected, "the first matching magic decides the kind");
}

void check_entry_path(std::string_view name) {
    const auto path = update::safe_entry_path(name);
    if (!path) {
        expect(path.error().message.starts_with("refused archive entry \""), "a refusal names the entry");
        return;
    }
    // The trailing slash has to be tested here: take_until turns "a/" into "a" and an empty rest,
    // so the loop below would not notice it.
    expect(!path->empty() && path->front() != '/' && path->back() != '/', "a safe path is relative and names a file");
    expect(path->find_first_of("\\:") == std::string::npos, "a safe path has no backslash, drive or stream");
    std::string_view rest = *path;
    while (!rest.empty()) {
        const std::string_view component = leafdock::fuzz::take_until(rest, '/');
        // A doubled slash, as in "a//b", shows up as an empty component. ".." and ". ." are
        // rejected, while "..a" is allowed because it holds another character.
        expect(!component.empty() && component.find_first_not_of(". ") != std::string_view::npos,
               "no component is empty or made of dots and blanks only");
        for (const char c : component) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // names beyond ASCII would fail.
            expect(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no component holds a control character");
        }
    }
    // check_unpack relies on this too: it expects names found on disk to come back from
    // safe_entry_path unchanged.
    const auto again = update::safe_entry_path(*path);
    expect(again && *again == *path, "a safe path is its own safe path");
}

// Failing to find or read the entry is a valid outcome for arbitrary bytes; only the size of a
// successful read is checked.
void check_top_level_entry(std::span<const std::uint8_t> bytes) {
    const auto binary = update::read_top_level_entry(bytes, "leafdock", kMaxBytes);
    expect(!binary || binary->size() <= kMaxBytes, "the binary read is never above the limit");
}

// mkdtemp replaces the X characters in place, so the pattern itself holds the folder's path
// afterwards.
fs::path make_sandbox() {
    std::string pattern = "/tmp/leafdock-package-fuzz-XXXXXX";
    expect(mkdtemp(pattern.data()) != nullptr, "the sandbox folder is made");
    return pattern;
}

// Declared ahead because sandbox registers it, while its body calls sandbox in turn.
void remove_sandbox();

// One folder per process, holding nothing between inputs and gone when the process ends.
const fs::path& sandbox() {
    static const fs::path path = make_sandbox();
    // Registered once the path is complete, so that it runs before the path is destroyed.
    static const bool removed_at_exit = std::atexit(remove_sandbox) == 0;
    static_cast<void>(removed_at_exit);
    return path;
}

void remove_sandbox() {
    // With an error code, a failed removal is ignored instead of throwing out of an exit handler,
    // which would terminate the process.
    std::error_code ignored;
    fs::remove_all(sandbox(), ignored);
}

// Lists folders as well as files, by their path relative to the given folder, such as "x/y". Links
// are refused first, by looking at the entry itself and not at what it points to.
std::set<std::string> everything_in(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        expect(!entry.is_symlink(), "nothing unpacked is a link");
        found.insert(fs::relative(entry.path(), folder).string());
    }
    return found;
}

void check_unpack(std::span<const std::uint8_t> bytes) {
    // The target sits three levels below the sandbox, so an entry climbing one, two or three
    // levels lands in "a/b", "a" or the sandbox itself, all of which are listed below.
    const fs::path nest = sandbox() / "a" / "b";
    fs::create_directories(nest);
    std::string pattern = (nest / "unpack-XXXXXX").string();
    expect(mkdtemp(pattern.data()) != nullptr, "the target folder is made");
    const fs::path target(pattern);
    {
        const leafdock::shell::UniqueFd folder(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        expect(static_cast<bool>(folder), "the target folder opens");
        // Refusing the archive is allowed, but the checks after this block run either way, so
        // whatever a failed unpacking left behind is held to the same rules.
        const auto unpacked = update::unpack_zip(bytes, folder.get(), kMaxBytes);
        if (unpacked) {
            const auto installer = update::first_installer_in_directory(folder.get());
            expect(installer ? update::installer_kind_of(*installer).has_value()
                             : installer.error().message == update::kBinaryNotFoundText,
                   "the installer found has an installer's name, or none is found");
        }
    }
    // Adds up all regular files, because the limit of 1048576 bytes applies to the whole archive
    // and not to each entry.
    std::uintmax_t written = 0;
    for (const std::string& name : everything_in(target)) {
        const auto path = update::safe_entry_path(name);
        expect(path && *path == name, "everything unpacked sits at a safe path");
        if (fs::is_regular_file(target / name)) {
            written += fs::file_size(target / name);
        }
    }
    expect(written <= kMaxBytes, "never more than the limit is written");
    const std::string target_name = "a/b/" + target.filename().string();
    const std::set<std::string> around = everything_in(sandbox());
    for (const std::string& name : around) {
        // The slash after the target's name keeps out a sibling whose name merely begins with it.
        // "a" and "a/b" are allowed because create_directories made them and they stay between
        // inputs.
        expect(name == "a" || name == "a/b" || name == target_name || name.starts_with(target_name + "/"),
               "nothing lands outside the target folder");
    }
    // A target left in place would be reported as lying outside the next input's folder.
    fs::remove_all(target);
}

}  // namespace

// Each check takes the whole input by itself, so none depends on another having succeeded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_kind(bytes);
    check_entry_path(leafdock::fuzz::as_text(data, size));
    check_top_level_entry(bytes);
    check_unpack(bytes);
    return 0;
}
