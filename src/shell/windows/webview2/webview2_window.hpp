#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "shell/scheme.hpp"
#include "shell/window.hpp"
#include "shell/windows/com_ptr.hpp"
#include "shell/windows/webview2/webview2_interfaces.hpp"

namespace leafdock::shell::webview2 {

// One top-level window whose client area is one WebView2. The web view arrives after the window:
// scripts asked for before then run once the page is loading.
class WebView2Window final : public WebWindow {
public:
    // `on_gone` hears, from inside the window's own message, that the window was closed.
    WebView2Window(const WindowOptions& options, const SchemeHandler& scheme,
                   std::function<void(WebView2Window*)> on_gone);
    ~WebView2Window() override;
    WebView2Window(const WebView2Window&) = delete;
    WebView2Window& operator=(const WebView2Window&) = delete;
    WebView2Window(WebView2Window&&) = delete;
    WebView2Window& operator=(WebView2Window&&) = delete;

    // Creates the window and asks `environment` for its web view, which arrives as a message:
    // `web_view_result` has the outcome once it has.
    Result<void> open(ICoreWebView2Environment& environment);
    [[nodiscard]] const std::optional<HRESULT>& web_view_result() const { return web_view_result_; }
    void close();

    [[nodiscard]] const std::string& label() const override { return options_.label; }
    void evaluate_script(const std::string& script) override;
    [[nodiscard]] bool shares_buffers() const override { return sharing_environment_ && sharing_view_; }
    Result<bool> post_shared_bytes(ByteSource& bytes, const std::string& additional_json) override;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    HRESULT on_controller(HRESULT error, ICoreWebView2Controller* controller);
    HRESULT configure(ICoreWebView2& view);
    HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs& args);
    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs& args);
    HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs& args);
    void fit_view();

    WindowOptions options_;
    const SchemeHandler& scheme_;
    std::function<void(WebView2Window*)> on_gone_;
    ComPtr<ICoreWebView2Environment> environment_;
    HWND window_ = nullptr;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    // Where the runtime has shared buffers (1.0.1661 and later); empty on an older one.
    ComPtr<ICoreWebView2Environment12> sharing_environment_;
    ComPtr<ICoreWebView2_17> sharing_view_;
    std::optional<HRESULT> web_view_result_;
};

}  // namespace leafdock::shell::webview2
