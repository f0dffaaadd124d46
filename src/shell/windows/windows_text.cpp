/*
 * Converts between UTF-8 and the UTF-16 that Windows takes, rewrites paths into their
 * extended-length form and turns system error codes into Error values. system_path builds on wide,
 * and windows_error uses narrow for the system's message.
 */
#include "shell/windows/windows_text.hpp"

#include <windows.h>

#include "common/io_error.hpp"

namespace leafdock::shell {

std::wstring wide(std::string_view utf8) {
    // Windows treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty()) {
        return {};
    }
    // The first call only measures and the second fills. With an explicit length no terminator is
    // counted: the two bytes of "é" give a size of 1.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), converted.data(), size);
    return converted;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), converted.data(), size, nullptr,
                        nullptr);
    return converted;
}

std::wstring system_path(std::string_view utf8) {
    std::wstring path = wide(utf8);
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    if (path.starts_with(L"\\\\?\\")) {
        return path;
    }
    // "C:\a" becomes "\\?\C:\a". "C:a" is relative to that drive's current folder and gets no
    // prefix.
    const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    if (drive) {
        return L"\\\\?\\" + path;
    }
    if (path.starts_with(L"\\\\")) {
        // Dropping the two leading backslashes turns "\\server\share" into "\\?\UNC\server\share".
        return L"\\\\?\\UNC\\" + path.substr(2);
    }
    // A relative path is resolved by the system against the working folder; it keeps its form.
    return path;
}

Error windows_error(unsigned long code) {
    wchar_t* message = nullptr;
    // The system allocates the message, which LocalFree releases once its text is copied. Inserts
    // are ignored because there are no arguments to fill placeholders such as %1.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&message), 0, nullptr);  // NOLINT(*-reinterpret-cast)
    std::string text = length != 0 && message != nullptr ? narrow(std::wstring_view(message, length))
                                                         : "Unknown error " + std::to_string(code);
    LocalFree(message);
    ErrorKind kind = ErrorKind::failed;
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        kind = ErrorKind::not_found;
    } else if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT || code == ERROR_SHARING_VIOLATION ||
               code == ERROR_LOCK_VIOLATION) {
        kind = ErrorKind::access_denied;
    }
    return Error{format_os_error(text, static_cast<int>(code)), kind, static_cast<int>(code)};
}

// Call this directly after the failed call, since another system call may overwrite the thread's
// error code.
Error last_windows_error() { return windows_error(GetLastError()); }

}  // namespace leafdock::shell
