/*
 * These tests hold the Windows helpers against the system itself: a command line is parsed back by
 * the shell's own parser, and error codes, paths and text conversions are checked on real values.
 */
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include "shell/command_line.hpp"
#include "shell/process.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell {
namespace {

// What a started program reads back from its command line.
std::vector<std::string> read_back(const std::string& line) {
    int count = 0;
    // The array and its strings are one allocation, so a single LocalFree releases them, after
    // narrow has copied each string.
    LPWSTR* arguments = CommandLineToArgvW(wide(line).c_str(), &count);
    std::vector<std::string> read;
    for (int index = 0; index < count; ++index) {
        read.push_back(narrow(arguments[index]));  // NOLINT(*-pointer-arithmetic)
    }
    LocalFree(static_cast<HLOCAL>(arguments));
    return read;
}

// Backslashes count as escapes just in front of a quote, hence the arguments that end in one or
// hold backslashes before a quote.
TEST(WindowsCommandLine, ReadsBackAsTheArgumentsItWasMadeOf) {
    const std::vector<std::string> arguments = {
        "C:\\Program Files\\Leafdock\\leafdock.exe",
        "a b.pdf",
        "",
        "say \"hi\"",
        "C:\\ends with\\",
        "back\\\\\"quote",
        "tab\there",
        "Ünïcödé 文件.pdf",
        "--",
        "\\\\server\\share\\x.pdf",
    };
    EXPECT_EQ(read_back(windows_command_line(arguments)), arguments);
}

TEST(WindowsProcess, NamesTheRunningExecutableAndRunsWorkOnABigStack) {
    auto path = current_executable_path();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_TRUE(path->ends_with(".exe")) << *path;
    bool ran = false;
    // The stack is 8 MiB (8 << 20 bytes). The plain bool can be read afterwards because the call
    // returns once the work is done.
    ASSERT_TRUE(run_on_thread_with_stack(std::size_t{8} << 20, "context", [&ran] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(WindowsText, ErrorsCarryTheSystemsMessageCodeAndKind) {
    const Error missing = windows_error(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.system_code, 2);
    EXPECT_EQ(missing.kind, ErrorKind::not_found);
    EXPECT_TRUE(missing.message.ends_with(" (os error 2)")) << missing.message;
    EXPECT_EQ(windows_error(ERROR_ACCESS_DENIED).kind, ErrorKind::access_denied);
    EXPECT_EQ(windows_error(ERROR_SHARING_VIOLATION).kind, ErrorKind::access_denied);
}

TEST(WindowsText, SystemPathsKeepLongAndUnicodePathsWhole) {
    EXPECT_EQ(system_path("C:/a/b.pdf"), L"\\\\?\\C:\\a\\b.pdf");
    EXPECT_EQ(system_path("\\\\server\\share\\b.pdf"), L"\\\\?\\UNC\\server\\share\\b.pdf");
    EXPECT_EQ(system_path("relative\\b.pdf"), L"relative\\b.pdf");
    EXPECT_EQ(narrow(wide("Ünïcödé 文件")), "Ünïcödé 文件");
}

}  // namespace
}  // namespace leafdock::shell
