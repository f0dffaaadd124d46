#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "shell/windows/windows_text.hpp"

namespace leafdock::testing {

// A fresh folder in the user's temporary folder, removed with everything in it at the end of the
// test. Its path is UTF-8 with backslashes, as the host passes paths on Windows.
class TempFolder {
public:
    TempFolder() {
        std::wstring base(MAX_PATH + 1, L'\0');
        base.resize(GetTempPathW(static_cast<DWORD>(base.size()), base.data()));
        std::random_device random;
        for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
            const std::wstring path = base + L"leafdock-test-" + std::to_wstring(random());
            if (CreateDirectoryW(path.c_str(), nullptr)) {
                path_ = shell::narrow(path);
            }
        }
        if (path_.empty()) {
            std::abort();
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    TempFolder(TempFolder&&) = delete;
    TempFolder& operator=(TempFolder&&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(shell::wide(path_)), ignored);
    }

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

}  // namespace leafdock::testing
