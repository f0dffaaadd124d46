#include <windows.h>

#include <algorithm>

#include "commands/file_system.hpp"
#include "common/io_error.hpp"
#include "shell/windows/handle_bytes.hpp"
#include "shell/windows/unique_handle.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::commands::fs {

using shell::last_windows_error;
using shell::system_path;
using shell::UniqueHandle;
using shell::wide;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what `path` names for reading its attributes or content, following links. Nothing is ever
// waited for: a pipe or a device is opened only to be refused.
Result<UniqueHandle> open_existing(const std::string& path, DWORD access) {
    UniqueHandle file = shell::owned(CreateFileW(system_path(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return last_windows_error();
    }
    return file;
}

// The identity of an open regular file; a folder, a pipe or a device is refused.
Result<FileIdentity> identity_of(HANDLE file, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return not_regular_file(path);
    }
    if (!GetFileInformationByHandle(file, &info)) {
        return last_windows_error();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return not_regular_file(path);
    }
    return FileIdentity{
        .device = info.dwVolumeSerialNumber,
        .inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
        .size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
        .modified_ns = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                 info.ftLastWriteTime.dwLowDateTime) *
                       100,
    };
}

}  // namespace

char path_separator() { return '\\'; }

Result<std::vector<ListedFile>> list_regular_files(const std::string& folder,
                                                   const std::function<bool(std::string_view name)>& wanted) {
    const std::wstring base = system_path(folder);
    WIN32_FIND_DATAW found{};
    shell::UniqueFind search = shell::owned_search(
        FindFirstFileExW((base + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (!search) {
        return last_windows_error();
    }
    std::vector<ListedFile> files;
    do {
        const std::string name = shell::narrow(found.cFileName);
        if (name == "." || name == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !wanted(name)) {
            continue;
        }
        std::uint64_t size = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
        // A link counts when what it leads to is a regular file, and lists that file's size: the
        // listing's own size is the link's.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            const auto target = identify(folder + "\\" + name);
            if (!target) {
                continue;
            }
            size = target->size;
        }
        files.push_back({name, size});
    } while (FindNextFileW(search.get(), &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        return last_windows_error();
    }
    return files;
}

// The whole file is read here and the handle closed: an open handle would keep other programs, and
// the commands themselves, from replacing or deleting the file, and the web view takes the bytes
// from one buffer anyway.
Result<OpenedFile> open_file(const std::string& path, std::uint64_t max_bytes, ContentCheck check_content) {
    LEAFDOCK_TRY(UniqueHandle file, open_existing(path, GENERIC_READ));
    LEAFDOCK_TRY(const FileIdentity identity, identity_of(file.get(), path));
    if (identity.size > max_bytes) {
        return make_error(path + " is too large to open: " + std::to_string(identity.size) + " bytes, at most " +
                          std::to_string(max_bytes));
    }
    shell::HandleBytes opened(std::move(file), identity.size);
    // The content is judged before the whole file is allocated and read: refusing a large file
    // that is no PDF at all then costs two small reads.
    if (check_content != nullptr) {
        LEAFDOCK_TRY_VOID(check_content(path, opened));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(identity.size));
    LEAFDOCK_TRY(const std::size_t filled, opened.read_at(0, bytes));
    // A file that shrank while it was read is read to its end.
    bytes.resize(filled);
    return OpenedFile{.bytes = std::make_unique<MemoryBytes>(std::move(bytes)), .identity = identity};
}

Result<FileIdentity> identify(const std::string& path) {
    LEAFDOCK_TRY(const UniqueHandle file, open_existing(path, 0));
    return identity_of(file.get(), path);
}

Result<void> delete_file(const std::string& path) {
    LEAFDOCK_TRY_VOID(identify(path));
    const std::wstring target = system_path(path);
    // A read-only file is deleted all the same, as on the other systems: the attribute goes first.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    if (!DeleteFileW(target.c_str())) {
        const Error failed = last_windows_error();
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(target.c_str(), attributes);
        }
        return failed;
    }
    return {};
}

}  // namespace leafdock::commands::fs
