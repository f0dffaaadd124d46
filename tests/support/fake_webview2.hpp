#pragma once

// The stand-in web view's parts that its two entries share: Microsoft's loader library's and the
// runtime's own.

#include <windows.h>

#include <string>

#include "shell/windows/webview2/webview2_interfaces.hpp"

// Writes one line into the file LEAFDOCK_FAKE_WEBVIEW2_LOG names.
void fake_note(const std::string& line);

// UTF-8 of a wide text, "none" for none.
std::string fake_narrow(const wchar_t* text);

// Hands a new stand-in environment to `handler`.
HRESULT fake_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
