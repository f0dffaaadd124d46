#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "common/result.hpp"
#include "shell/windows/webview2/webview2_interfaces.hpp"
#include "shell/windows/webview2_runtime.hpp"

namespace leafdock::shell::webview2 {

// The web view environment, once made: its result arrives on the main thread through this.
using EnvironmentCreated = std::function<void(HRESULT, ICoreWebView2Environment*)>;

// Through Microsoft's loader library beside the executable, by its documented entry; the loader
// finds the runtime (and honours WEBVIEW2_BROWSER_EXECUTABLE_FOLDER) itself.
Result<void> create_environment_through_loader(const std::wstring& loader_path, const std::wstring& user_data_folder,
                                               EnvironmentCreated on_created);

// Through the runtime's own library, in the loader's place: `library` is a runtime folder's
// EmbeddedBrowserWebView.dll. Must be called on the thread of a single-threaded apartment.
Result<void> create_environment_from_runtime(const std::wstring& library, RuntimeType type,
                                             const std::wstring& user_data_folder, EnvironmentCreated on_created);

}  // namespace leafdock::shell::webview2
