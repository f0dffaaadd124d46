// The Windows installation: the package's installer is started through the shell and the
// application ends, relying on the installer to replace it and start it again. Built by the
// Windows backend in place of posix/package_installer.cpp.
#include "update/package_installer.hpp"

#include <windows.h>

#include <shellapi.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>

#include "shell/windows/unique_handle.hpp"
#include "shell/windows/windows_text.hpp"
#include "update/installer_command.hpp"
#include "update/zip_package.hpp"

namespace leafdock::update {

namespace {

using shell::narrow;
using shell::owned;
using shell::owned_search;
using shell::UniqueFind;
using shell::UniqueHandle;
using shell::wide;

Error system_error(DWORD code) { return shell::windows_error(code); }

// "<product>-<version>-updater-" and six random letters or digits, made anew in the user's
// temporary folder; a name that exists already is never reused.
Result<std::wstring> make_updater_directory(const std::string& product_name, const std::string& version) {
    wchar_t temp[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH + 1, temp) == 0) {
        return system_error(GetLastError());
    }
    constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = updater_directory_prefix(product_name, version);
        for (int index = 0; index < 6; ++index) {
            name += kLetters[randombytes_uniform(static_cast<std::uint32_t>(kLetters.size()))];
        }
        std::wstring path = std::wstring(temp) + wide(name);
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            return path;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return system_error(GetLastError());
        }
    }
    return make_error("unable to create a new folder for the installer");
}

Result<void> write_new_file(const std::wstring& path, std::span<const std::uint8_t> bytes) {
    UniqueHandle file =
        owned(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return system_error(GetLastError());
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
            return system_error(GetLastError());
        }
        bytes = bytes.subspan(written);
    }
    return {};
}

// Entries go only where safe_entry_path put them: below the new folder, as new files.
class DirectoryTarget final : public UnpackTarget {
public:
    explicit DirectoryTarget(std::wstring root) : root_(std::move(root)) {}

    Result<void> make_directory(const std::string& path) override {
        if (!CreateDirectoryW(full(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return system_error(GetLastError());
        }
        return {};
    }
    Result<void> begin_file(const std::string& path) override {
        file_ = owned(
            CreateFileW(full(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) {
            return system_error(GetLastError());
        }
        return {};
    }
    Result<void> write(std::span<const std::uint8_t> bytes) override {
        DWORD written = 0;
        if (!WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            return system_error(GetLastError());
        }
        return {};
    }
    Result<void> end_file() override {
        file_.reset();
        return {};
    }

private:
    [[nodiscard]] std::wstring full(const std::string& path) const {
        std::wstring converted = wide(path);
        for (wchar_t& c : converted) {
            c = c == L'/' ? L'\\' : c;
        }
        return root_ + L"\\" + converted;
    }

    std::wstring root_;
    UniqueHandle file_;
};

// The first file at the folder's top level, in the order the file system lists them, whose
// extension is exactly "exe" or "msi".
Result<std::pair<std::wstring, PackageKind>> find_installer_in(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    UniqueFind search = owned_search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) {
        return make_error(std::string(kBinaryNotFoundText));
    }
    std::vector<std::string> regular_files;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
            regular_files.push_back(narrow(found.cFileName));
        }
    } while (FindNextFileW(search.get(), &found));
    LEAFDOCK_TRY(auto installer, first_installer(regular_files));
    return std::pair{folder + L"\\" + wide(installer.first), installer.second};
}

}  // namespace

// The installation writes nothing beside the executable: its installer goes into a new folder of
// the user's temporary directory, which the application leaves in place on purpose.
Result<std::size_t> remove_stale_update_files(const std::string& /*executable_path*/) { return std::size_t{0}; }

Result<void> install_package(const InstallTarget& target, const Version& version,
                             std::span<const std::uint8_t> package) {
    auto kind = detect_package_kind(package);
    if (!kind) {
        return kind.error();
    }
    if (*kind == PackageKind::Elf) {
        return make_error("invalid updater binary format");
    }
    auto mode = parse_install_mode(target.install_mode);
    if (!mode) {
        return mode.error();
    }
    const std::string version_text = update::version_text(version);
    auto folder = make_updater_directory(target.product_name, version_text);
    if (!folder) {
        return folder.error();
    }
    std::wstring installer;
    PackageKind installer_kind = *kind;
    if (*kind == PackageKind::Zip) {
        DirectoryTarget unpacked(*folder);
        if (auto done = unpack_zip_into(package, unpacked); !done) {
            return done.error();
        }
        auto found = find_installer_in(*folder);
        if (!found) {
            return found.error();
        }
        std::tie(installer, installer_kind) = *found;
    } else {
        installer = *folder + L"\\" + wide(installer_file_name(target.product_name, version_text, *kind));
        if (auto written = write_new_file(installer, package); !written) {
            return written.error();
        }
    }

    const char* system_root = std::getenv("SYSTEMROOT");
    const InstallerLaunch launch =
        installer_launch(installer_kind, narrow(installer), *mode, target.arguments, target.installer_arguments,
                         system_root != nullptr ? std::optional<std::string>(system_root) : std::nullopt);
    if (target.before_exit) {
        target.before_exit();
    }
    // Whether the installer started is not known here, and not waited for: it replaces this
    // process's files, so this process ends either way.
    ShellExecuteW(nullptr, L"open", wide(launch.file).c_str(), wide(launch.parameters).c_str(), nullptr, SW_SHOWNORMAL);
    ExitProcess(0);
}

}  // namespace leafdock::update
