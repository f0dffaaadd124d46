#include "shell/spool_file.hpp"

#include <windows.h>

#include <string>

#include "shell/windows/handle_bytes.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell {

// A file in the user's temporary folder that the system deletes when its last handle closes, also
// when the process dies.
Result<std::unique_ptr<ByteStore>> make_spool_file() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0 || length > folder.size()) {
        return last_windows_error();
    }
    folder.resize(length);
    std::wstring name(MAX_PATH + 1, L'\0');
    if (GetTempFileNameW(folder.c_str(), L"ldk", 0, name.data()) == 0) {
        return last_windows_error();
    }
    UniqueHandle file =
        owned(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file) {
        Error error = last_windows_error();
        DeleteFileW(name.c_str());
        return error;
    }
    return std::unique_ptr<ByteStore>(std::make_unique<HandleBytes>(std::move(file), 0));
}

}  // namespace leafdock::shell
