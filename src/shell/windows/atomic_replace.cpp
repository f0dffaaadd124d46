#include "shell/atomic_replace.hpp"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>

#include "common/io_error.hpp"
#include "shell/trash.hpp"
#include "shell/windows/unique_handle.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A spooled upload is copied over in pieces of this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

std::wstring folder_of(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return L".";
    }
    return path.substr(0, slash);
}

// A rename gives the path a new file; the file's other names would go on showing the old content.
Error separates_links(const std::string& path, DWORD links) {
    return make_error(path + " has " + std::to_string(links) +
                      " hard links; Leafdock will not overwrite it, as the other links would keep the old content");
}

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// What the new file takes over from the one it replaces, as the user's other programs would keep
// it when they save: its attributes, its creation time and its access list.
struct OldFile {
    DWORD attributes = 0;
    FILETIME created{};
    std::unique_ptr<void, LocalFreer> security;  // a SECURITY_DESCRIPTOR the system allocated
    PACL access_list = nullptr;                  // inside `security`
    bool access_list_protected = false;
};

OldFile describe(HANDLE old, const BY_HANDLE_FILE_INFORMATION& info) {
    OldFile described;
    described.attributes = info.dwFileAttributes;
    described.created = info.ftCreationTime;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &described.access_list,
                        nullptr, &security) == ERROR_SUCCESS) {
        described.security.reset(security);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        described.access_list_protected =
            GetSecurityDescriptorControl(security, &control, &revision) != 0 && (control & SE_DACL_PROTECTED) != 0;
    }
    return described;
}

// Gives the written temporary file what it takes over from the old one. Best effort: a file system
// without access lists still gets the new content.
void carry_over(const std::wstring& temporary, const OldFile& old) {
    UniqueHandle file = owned(CreateFileW(temporary.c_str(), FILE_WRITE_ATTRIBUTES | WRITE_DAC, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
        SetFileTime(file.get(), &old.created, nullptr, nullptr);
        if (old.access_list != nullptr) {
            const SECURITY_INFORMATION which =
                DACL_SECURITY_INFORMATION | (old.access_list_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
            SetSecurityInfo(file.get(), SE_FILE_OBJECT, which, nullptr, nullptr, old.access_list, nullptr);
        }
    }
    file.reset();
    SetFileAttributesW(temporary.c_str(), old.attributes);
}

// The file there is to replace, or nullopt when there is none. Opening it for writing refuses
// exactly what writing it would have refused: a read-only file, one another program holds without
// sharing, a folder.
Result<std::optional<OldFile>> look_at_old_file(const std::string& path, const std::wstring& target,
                                                const ReplaceOptions& options) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return not_regular_file(path);
    }
    UniqueHandle old = owned(CreateFileW(target.c_str(), GENERIC_WRITE | READ_CONTROL, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!old) {
        const DWORD code = GetLastError();
        if (options.document && code == ERROR_FILE_NOT_FOUND) {
            return std::optional<OldFile>();
        }
        return windows_error(code);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(old.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(old.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return not_regular_file(path);
    }
    // Windows refuses to open a read-only file for writing; wine, run as root, does not.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return windows_error(ERROR_ACCESS_DENIED);
    }
    if (options.document && info.nNumberOfLinks > 1) {
        return separates_links(path, info.nNumberOfLinks);
    }
    return std::optional<OldFile>(describe(old.get(), info));
}

// The temporary file: removed again unless it has been moved into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        file_.reset();
        if (!path_.empty()) {
            DeleteFileW(path_.c_str());
        }
    }

    Result<void> create_in(const std::wstring& folder, const TemporaryPattern& pattern) {
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::uint64_t number = (std::uint64_t{random()} << 32) | random();
            std::wstring path = folder + L"\\" + wide(pattern.name_for(number));
            // Opened without sharing: a sweep by another writer cannot remove it while it is written.
            file_ = owned(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
            if (file_) {
                path_ = std::move(path);
                return {};
            }
            if (GetLastError() != ERROR_FILE_EXISTS) {
                return last_windows_error();
            }
        }
        return make_error("unable to create a new temporary file");
    }

    Result<void> write_and_close(ByteSource& source) {
        LEAFDOCK_TRY_VOID(
            for_each_piece(source, kPieceBytes, [this](std::span<const std::uint8_t> piece) { return write(piece); }));
        if (!FlushFileBuffers(file_.get())) {
            return last_windows_error();
        }
        file_.reset();
        return {};
    }

    [[nodiscard]] const std::wstring& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    Result<void> write(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
            if (!WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr)) {
                return last_windows_error();
            }
            if (written == 0) {
                return make_error(std::string(kWriteZeroText));
            }
            bytes = bytes.subspan(written);
        }
        return {};
    }

    UniqueHandle file_;
    std::wstring path_;
};

}  // namespace

ReplaceOptions document_replace() { return ReplaceOptions{.temporaries = document_temporaries(), .document = true}; }

Result<void> atomic_replace(const std::string& path, std::span<const std::uint8_t> bytes,
                            const ReplaceOptions& options) {
    BorrowedBytes source(bytes);
    return atomic_replace(path, source, options);
}

Result<void> atomic_replace(const std::string& path, ByteSource& bytes, const ReplaceOptions& options) {
    const std::wstring target = system_path(path);
    LEAFDOCK_TRY(const std::optional<OldFile> old_file, look_at_old_file(path, target, options));
    const std::wstring folder = folder_of(target);
    if (options.document) {
        // What an earlier writer killed midway left here; a failure to sweep is no reason not to save.
        static_cast<void>(remove_stale_temporaries(narrow(folder), options.temporaries));
    }
    TemporaryFile temporary;
    LEAFDOCK_TRY_VOID(temporary.create_in(folder, options.temporaries));
    LEAFDOCK_TRY_VOID(temporary.write_and_close(bytes));
    bool old_file_in_recycle_bin = false;
    if (old_file) {
        carry_over(temporary.path(), *old_file);
        // The version a document replaces goes to the Recycle Bin, which cannot take a second name of
        // a file, so it goes first and the new one follows: a stop in between leaves the old version
        // in the Recycle Bin and the new one under its temporary name, both whole. Where the file
        // cannot go there, the rename below replaces it as before.
        if (options.document) {
            const Result<bool> recycled = move_to_trash(path);
            old_file_in_recycle_bin = recycled && *recycled;
        }
    }
    // One rename, so that the path names the old file (unless it went to the Recycle Bin) or the new
    // one at every moment. ReplaceFileW would keep the access list by itself, but it is several
    // steps, and a writer killed between them can leave no file at the path at all (seen under wine).
    if (!MoveFileExW(temporary.path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Error failed = last_windows_error();
        if (old_file_in_recycle_bin) {
            // The path is empty and the old version is in the Recycle Bin: the new one is kept too.
            const std::wstring& kept = temporary.path();
            const std::string kept_name = narrow(kept.substr(kept.find_last_of(L'\\') + 1));
            failed.message +=
                "; the new version is kept as " + kept_name + " beside it, the previous one is in the Recycle Bin";
            temporary.keep();
        }
        return failed;
    }
    temporary.keep();
    return {};
}

Result<std::size_t> remove_stale_temporaries(const std::string& folder, const TemporaryPattern& pattern,
                                             std::chrono::seconds min_age) {
    const std::wstring base = system_path(folder);
    WIN32_FIND_DATAW found{};
    UniqueFind search = owned_search(FindFirstFileExW((base + L"\\" + wide(pattern.prefix) + L"*").c_str(),
                                                      FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (!search) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? Result<std::size_t>(std::size_t{0}) : windows_error(code);
    }
    FILETIME now_time{};
    GetSystemTimeAsFileTime(&now_time);
    const auto ticks = [](const FILETIME& time) {
        return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    };
    const std::uint64_t min_ticks = static_cast<std::uint64_t>(min_age.count()) * 10'000'000;
    std::size_t removed = 0;
    do {
        const bool plain = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        const std::uint64_t written = ticks(found.ftLastWriteTime);
        if (!plain || !pattern.matches(narrow(found.cFileName)) || written > ticks(now_time) ||
            ticks(now_time) - written < min_ticks) {
            continue;
        }
        // A writer still holds its file open without sharing: the deletion fails and the file stays.
        if (DeleteFileW((base + L"\\" + found.cFileName).c_str())) {
            ++removed;
        }
    } while (FindNextFileW(search.get(), &found));
    return removed;
}

}  // namespace leafdock::shell
