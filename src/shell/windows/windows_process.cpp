#include <windows.h>

#include <shellapi.h>

#include "shell/command_line.hpp"
#include "shell/process.hpp"
#include "shell/windows/unique_handle.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell {

namespace {

struct ThreadJob {
    const std::function<void()>* work;
};

DWORD WINAPI run_job(LPVOID data) {
    (*static_cast<ThreadJob*>(data)->work)();
    return 0;
}

}  // namespace

// The name is for debuggers only; Windows takes it through an interface not every system has, so
// the thread goes without one.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::string& /*name*/,
                                      const std::function<void()>& work) {
    ThreadJob job{&work};
    UniqueHandle thread(CreateThread(nullptr, stack_bytes, run_job, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) {
        return last_windows_error();
    }
    WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

// The C runtime's argv is in the ANSI code page, which cannot hold every file name: the wide command
// line is read back instead.
std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    LPWSTR* wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int index = 1; index < count; ++index) {
        arguments.push_back(narrow(wide_arguments[index]));  // NOLINT(*-pointer-arithmetic)
    }
    LocalFree(static_cast<HLOCAL>(wide_arguments));
    return arguments;
}

Result<std::string> current_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return last_windows_error();
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The new process is not waited for: it outlives this one, which exits right after starting it.
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> line{program};
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::wstring command_line = wide(windows_command_line(line));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(wide(program).c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &started)) {
        return last_windows_error();
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return {};
}

}  // namespace leafdock::shell
