/*
 * Reads ZIP archives held in memory, either for one named entry or to unpack them whole through an
 * UnpackTarget, and recognizes installers by file name. Unpacking takes two passes:
 * plan_unpacking() checks the names, types, declared sizes and path clashes of all entries, and
 * only an accepted plan reaches the target. read_entry() then holds each stream to its declared
 * size, which is what makes the size limit checked beforehand binding. Both ways in take their
 * paths from safe_entry_path().
 */
#include "update/zip_package.hpp"

#include <zip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "common/utf8.hpp"

namespace leafdock::update {

namespace {

// The archive's reader, its source and one open entry, each released by its owner.
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using UniqueSource = std::unique_ptr<zip_source_t, SourceFree>;

struct ArchiveDiscard {
    // Closes the archive without writing changes, which suits one opened read-only, and frees the
    // source it owns.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using UniqueArchive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct EntryClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using UniqueEntry = std::unique_ptr<zip_file_t, EntryClose>;

// Pairs zip_error_init() with zip_error_fini(). It cannot be copied because libzip may keep an
// allocated message inside the error, which two owners would free twice; text() is not const for
// the same reason.
class ZipError {
public:
    ZipError() { zip_error_init(&error_); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    ZipError(ZipError&&) = delete;
    ZipError& operator=(ZipError&&) = delete;
    ~ZipError() { zip_error_fini(&error_); }

    zip_error_t* get() { return &error_; }
    Error text() { return make_error(zip_error_strerror(&error_)); }

private:
    zip_error_t error_{};
};

Error archive_error(zip_t* archive) { return make_error(zip_error_strerror(zip_get_error(archive))); }

// Counts bytes of the name before escaping: 160 control bytes are shown as 640 characters.
constexpr std::size_t kMaxQuotedName = 160;
// 65536 bytes, which is also the largest piece read_entry() passes on in one call.
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

// Unix file types as the high half of a ZIP entry's external attributes carries them.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint32_t kUnixRegular = 0100000;
constexpr std::uint32_t kUnixLink = 0120000;
constexpr std::uint32_t kDosDirectory = 0x10;

// A name as an error text can show it: valid UTF-8, control bytes visible, never overlong.
std::string quoted(std::string_view name) {
    std::string shown;
    for (const char c : name.substr(0, kMaxQuotedName)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr std::string_view kHex = "0123456789abcdef";
            shown += "\\x";
            shown += kHex[byte >> 4U];
            shown += kHex[byte & 0xFU];
        } else {
            shown += c;
        }
    }
    if (name.size() > kMaxQuotedName) {
        shown += "...";
    }
    // Repaired last, because the cut at kMaxQuotedName bytes can split a multi-byte character.
    return "\"" + text::to_valid_utf8(shown) + "\"";
}

Error refused(std::string_view name, std::string_view why) {
    return make_error("refused archive entry " + quoted(name) + ": " + std::string(why));
}

// The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there and count as a
// control character.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Windows drops trailing dots and blanks from a name, so "..." or ".. " would climb out as ".." does.
bool only_dots_and_blanks(std::string_view component) {
    // An empty component would pass as well, but safe_entry_path() skips those first.
    return std::all_of(component.begin(), component.end(), [](char c) { return c == '.' || c == ' '; });
}

enum class EntryType { File, Directory, Link, Special };

bool has_folder_name(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// Unix type bits or the DOS folder bit decide first. Failing that, a trailing slash or backslash
// in the name makes a folder, even if the Unix bits say regular file. For example, Unix attributes
// 0x41ED0000 shift down to octal 040755, and the mask leaves 0040000, a folder.
EntryType entry_type(std::string_view name, std::uint8_t system, std::uint32_t attributes) {
    if (system == ZIP_OPSYS_UNIX) {
        switch ((attributes >> 16U) & kUnixTypeMask) {
            case 0:
            case kUnixRegular:
                break;
            case kUnixDirectory:
                return EntryType::Directory;
            case kUnixLink:
                return EntryType::Link;
            default:
                return EntryType::Special;
        }
    } else if (system == ZIP_OPSYS_DOS && (attributes & kDosDirectory) != 0) {
        return EntryType::Directory;
    }
    return has_folder_name(name) ? EntryType::Directory : EntryType::File;
}

struct EntryInfo {
    zip_uint64_t index = 0;
    std::string name;
    EntryType type = EntryType::File;
    // The unpacked size the archive declares, not yet compared with the actual stream.
    std::uint64_t size = 0;
};

// The archive reads the caller's bytes in place, without a copy, so they must outlive the returned
// archive.
Result<UniqueArchive> open_archive(std::span<const std::uint8_t> bytes) {
    ZipError error;
    UniqueSource source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, error.get()));
    if (!source) {
        return error.text();
    }
    // Consistency checks compare every local header with the central directory before trusting either.
    UniqueArchive archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, error.get()));
    // On failure libzip has not taken the source, and UniqueSource still frees it.
    if (!archive) {
        return error.text();
    }
    static_cast<void>(source.release());  // the archive owns its source from here on
    return archive;
}

// Links and special files come back as errors, so a returned entry is either a file or a folder;
// plan_unpacking() relies on that when it treats whatever is not a folder as a file.
Result<EntryInfo> describe_entry(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat{};
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
        return archive_error(archive);
    }
    if (stat.name == nullptr || (stat.valid & ZIP_STAT_NAME) == 0) {
        return make_error("archive entry " + std::to_string(index) + " has no name");
    }
    EntryInfo entry{.index = index, .name = stat.name};
    if ((stat.valid & ZIP_STAT_SIZE) == 0) {
        return refused(entry.name, "its size is unknown");
    }
    entry.size = stat.size;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return archive_error(archive);
    }
    entry.type = entry_type(entry.name, system, attributes);
    if (entry.type == EntryType::Link) {
        return refused(entry.name, "it is a symbolic link");
    }
    if (entry.type == EntryType::Special) {
        return refused(entry.name, "it is neither a file nor a folder");
    }
    return entry;
}

using ChunkSink = std::function<Result<void>(std::span<const std::uint8_t>)>;

// Hands the entry's bytes over as they are inflated, trusting neither the header's size nor the stream's end.
Result<void> read_entry(zip_t* archive, const EntryInfo& entry, const ChunkSink& sink) {
    UniqueEntry file(zip_fopen_index(archive, entry.index, 0));
    if (!file) {
        return archive_error(archive);
    }
    std::vector<std::uint8_t> chunk(kChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), chunk.data(), chunk.size());
        if (count < 0) {
            return make_error(zip_error_strerror(zip_file_get_error(file.get())));
        }
        if (count == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(count);
        // Checked before the sink sees the chunk. With 70000 bytes declared, a first chunk of
        // 65536 passes, and a second of 4465 makes 70001 and is refused.
        if (total > entry.size) {
            return refused(entry.name, "it holds more bytes than its header declares");
        }
        if (auto taken = sink({chunk.data(), static_cast<std::size_t>(count)}); !taken) {
            return taken;
        }
    }
    // The sink has already taken the bytes by now, so a caller must treat what it received as
    // incomplete when this fails.
    if (total != entry.size) {
        return refused(entry.name, "it holds fewer bytes than its header declares");
    }
    return {};
}

Error too_large(std::string_view what, std::uint64_t max_bytes) {
    return make_error(std::string(what) + " unpacks to more than " + std::to_string(max_bytes) + " bytes");
}

struct PlannedEntry {
    EntryInfo info;
    // The form safe_entry_path() returns, used for writing; info.name keeps the archive's own
    // spelling for error texts.
    std::string path;
};

// Every folder that holds `path`, outermost first.
std::vector<std::string> parents_of(const std::string& path) {
    std::vector<std::string> parents;
    // "a/b/c.txt" gives "a" and then "a/b". Paths from safe_entry_path() have no leading, doubled
    // or trailing slash, so no parent is empty.
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        parents.push_back(path.substr(0, slash));
    }
    return parents;
}

// Decides on the whole archive before anything is written, so a bad last entry also prevents the
// first from being unpacked.
Result<std::vector<PlannedEntry>> plan_unpacking(zip_t* archive, std::uint64_t max_bytes) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > kMaxArchiveEntries) {
        return make_error("the archive holds more than " + std::to_string(kMaxArchiveEntries) + " entries");
    }
    std::vector<PlannedEntry> plan;
    std::set<std::string, std::less<>> files;
    std::set<std::string, std::less<>> folders;
    std::uint64_t total = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        auto entry = describe_entry(archive, index);
        if (!entry) {
            return entry.error();
        }
        auto path = safe_entry_path(entry->name);
        if (!path) {
            return path.error();
        }
        // Archives may leave out entries for their folders, so the folders implied by a path are
        // recorded as well.
        for (std::string& parent : parents_of(*path)) {
            folders.insert(std::move(parent));
        }
        if (entry->type == EntryType::Directory) {
            folders.insert(*path);
        } else {
            // total stays at or below max_bytes, so the subtraction cannot wrap, while adding a
            // huge declared size to total could. With a limit of 100 and 70 used, an entry of 40
            // exceeds the remaining 30.
            if (entry->size > max_bytes - total) {
                return too_large("the archive", max_bytes);
            }
            total += entry->size;
            // Compares resulting paths and not names, as "a/b" and "a//b" would be written to the
            // same place.
            if (!files.insert(*path).second) {
                return refused(entry->name, "another entry has the same path");
            }
        }
        plan.push_back({std::move(*entry), std::move(*path)});
    }
    // Needs a pass of its own because the folder may come later: a file "a" looks fine until "a/b"
    // makes "a" a folder.
    for (const PlannedEntry& entry : plan) {
        if (entry.info.type == EntryType::File && folders.contains(entry.path)) {
            return refused(entry.info.name, "its path is also a folder of the archive");
        }
    }
    return plan;
}

}  // namespace

// Splits the name at both kinds of slash and joins the parts with "/", dropping empty and "."
// parts: "a\.\b//c" becomes "a/b/c".
Result<std::string> safe_entry_path(std::string_view entry_name) {
    if (std::any_of(entry_name.begin(), entry_name.end(), is_control)) {
        return refused(entry_name, "its name holds a control character");
    }
    if (!entry_name.empty() && (entry_name.front() == '/' || entry_name.front() == '\\')) {
        return refused(entry_name, "its path is absolute");
    }
    if (entry_name.find(':') != std::string_view::npos) {
        return refused(entry_name, "its name holds a drive or stream separator \":\"");
    }
    std::string path;
    std::size_t start = 0;
    // The last component sets start to one past the size, which ends the loop. For "a/" a final
    // empty component at position 2 is read and skipped.
    while (start <= entry_name.size()) {
        const auto end = std::min(entry_name.find_first_of("/\\", start), entry_name.size());
        const std::string_view component = entry_name.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        // Refused even where the path would stay inside, as in "a/../b".
        if (component == "..") {
            return refused(entry_name, "its path climbs out of its folder with \"..\"");
        }
        if (only_dots_and_blanks(component)) {
            return refused(entry_name, "a component of its path is only dots and blanks");
        }
        if (!path.empty()) {
            path += '/';
        }
        path += component;
    }
    // Reached by names such as "" or "./", whose components were all skipped.
    if (path.empty()) {
        return refused(entry_name, "its path names no file");
    }
    return path;
}

std::optional<PackageKind> installer_kind_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    // A name that only begins with a dot has no extension.
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    // Only the text after the last dot counts, in exact case: "setup-1.2.exe" is an executable
    // installer, "Setup.EXE" has no kind.
    const std::string_view extension = file_name.substr(dot + 1);
    if (extension == "exe") {
        return PackageKind::ExecutableInstaller;
    }
    if (extension == "msi") {
        return PackageKind::WindowsInstaller;
    }
    return std::nullopt;
}

// Compares name with an entry's whole path, so "tool" matches "tool" and "./tool" but not
// "bin/tool".
Result<std::vector<std::uint8_t>> read_top_level_entry(std::span<const std::uint8_t> zip_bytes, std::string_view name,
                                                       std::uint64_t max_bytes) {
    auto archive = open_archive(zip_bytes);
    if (!archive) {
        return archive.error();
    }
    zip_t* reader = archive->get();
    const zip_int64_t count = zip_get_num_entries(reader, 0);
    std::optional<zip_uint64_t> found;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(std::max<zip_int64_t>(count, 0)); ++index) {
        const char* entry_name = zip_get_name(reader, index, 0);
        if (entry_name == nullptr) {
            return archive_error(reader);
        }
        // Only this entry is read, so what the others are called does not matter.
        auto path = safe_entry_path(entry_name);
        // An entry named "tool/" also has the path "tool", so folders are told apart by the raw
        // name.
        if (!path || *path != name || has_folder_name(entry_name)) {
            continue;
        }
        // The scan goes on after a match to find duplicates; otherwise the order of the entries
        // would decide which one is read.
        if (found) {
            return refused(entry_name, "another entry has the same path");
        }
        found = index;
    }
    if (!found) {
        return make_error(std::string(kBinaryNotFoundText));
    }
    auto entry = describe_entry(reader, *found);
    if (!entry) {
        return entry.error();
    }
    // Catches a folder marked only by its attributes, since the scan above looked at names alone.
    if (entry->type != EntryType::File) {
        return refused(entry->name, "it is not a regular file");
    }
    // Checking the declared size is enough, as read_entry() fails before passing on more than
    // that.
    if (entry->size > max_bytes) {
        return too_large("the entry " + quoted(entry->name), max_bytes);
    }
    std::vector<std::uint8_t> bytes;
    auto read = read_entry(reader, *entry, [&bytes](std::span<const std::uint8_t> chunk) -> Result<void> {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return {};
    });
    if (!read) {
        return read.error();
    }
    return bytes;
}

// Nothing reaches the target until the plan is accepted. A later failure returns at once, without
// end_file() for an open file, and what the target has made so far stays for the caller to deal
// with.
Result<void> unpack_zip_into(std::span<const std::uint8_t> zip_bytes, UnpackTarget& target, std::uint64_t max_bytes) {
    auto archive = open_archive(zip_bytes);
    if (!archive) {
        return archive.error();
    }
    auto plan = plan_unpacking(archive->get(), max_bytes);
    if (!plan) {
        return plan.error();
    }
    // Remembers the folders already requested, so that shared parents and repeated folder entries
    // reach the target once.
    std::set<std::string, std::less<>> made;
    const auto make_folder = [&](const std::string& path) -> Result<void> {
        return made.insert(path).second ? target.make_directory(path) : Result<void>{};
    };
    for (const PlannedEntry& entry : *plan) {
        // Parents come first, outermost first, since a folder's own entry may be absent or follow
        // its files.
        for (const std::string& parent : parents_of(entry.path)) {
            if (auto made_parent = make_folder(parent); !made_parent) {
                return made_parent;
            }
        }
        if (entry.info.type == EntryType::Directory) {
            if (auto made_folder = make_folder(entry.path); !made_folder) {
                return made_folder;
            }
            continue;
        }
        // An empty file gets begin_file() and end_file() with no write() between them.
        if (auto begun = target.begin_file(entry.path); !begun) {
            return begun;
        }
        auto read = read_entry(archive->get(), entry.info,
                               [&target](std::span<const std::uint8_t> chunk) { return target.write(chunk); });
        if (!read) {
            return read;
        }
        if (auto ended = target.end_file(); !ended) {
            return ended;
        }
    }
    return {};
}

// The order of the list decides: the first name with a known extension wins, and later ones are
// not looked at.
Result<std::pair<std::string, PackageKind>> first_installer(const std::vector<std::string>& regular_files) {
    for (const std::string& name : regular_files) {
        if (auto kind = installer_kind_of(name)) {
            return std::pair{name, *kind};
        }
    }
    return make_error(std::string(kBinaryNotFoundText));
}

}  // namespace leafdock::update
