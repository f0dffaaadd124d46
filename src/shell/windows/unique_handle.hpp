#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace leafdock::shell {

// Owns a kernel handle (a file, a process, a thread). Holds nullptr for none; callers turn
// INVALID_HANDLE_VALUE into none with `owned`.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

inline UniqueHandle owned(HANDLE handle) { return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// Owns a FindFirstFileExW search.
struct FindCloser {
    void operator()(HANDLE search) const { FindClose(search); }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

// Owns an open registry key.
struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

inline UniqueFind owned_search(HANDLE search) { return UniqueFind(search == INVALID_HANDLE_VALUE ? nullptr : search); }

}  // namespace leafdock::shell
