#pragma once

// The window with its web view.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_source.hpp"
#include "common/pinned.hpp"
#include "common/result.hpp"

namespace leafdock::shell {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

// The name under which a page posts its messages to the host (window.webkit.messageHandlers[...]).
inline constexpr std::string_view kMessageHandlerName = "leafdock";

// A message posted by a page: its text and the address of the page that sent it.
using MessageHandler = std::function<void(std::string_view message, std::string_view page_uri)>;

struct WindowOptions {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    RgbaImage icon;
    std::string start_url;
    // Placed into the top frame of every page at document start, before the page's own scripts.
    std::string init_script;
    // Main-frame navigation is only allowed to addresses that start with this origin.
    std::string allowed_origin;
    MessageHandler on_message;
    // Runs once when the window is gone; the WebWindow must not be used afterwards.
    std::function<void()> on_closed;
    // Runs on the main thread for every drop the user completes on the page, before the page's own
    // drop event, with the local paths of the dropped files: none for a drop of text or of other
    // addresses, so that nothing of an earlier drop is left to find.
    std::function<void(std::vector<std::string> paths)> on_files_dropped;
};

class WebWindow : Pinned {
public:
    virtual ~WebWindow() = default;

    [[nodiscard]] virtual const std::string& label() const = 0;
    // Runs script in the top frame of the current page. Main thread only.
    virtual void evaluate_script(const std::string& script) = 0;

    // Whether the web view can hand the page bytes in shared memory (WebView2 since 1.0.1661).
    [[nodiscard]] virtual bool shares_buffers() const { return false; }
    // Reads `bytes` into a new shared buffer and posts it, read-only, to the top frame's script with
    // `additional_json` as the event's additionalData. Answers false, having posted nothing, where
    // the web view cannot make the buffer; a failed read is an error. Main thread only.
    virtual Result<bool> post_shared_bytes(ByteSource& /*bytes*/, const std::string& /*additional_json*/) {
        return false;
    }
};

}  // namespace leafdock::shell
