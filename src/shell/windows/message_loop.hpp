#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "common/pinned.hpp"
#include "common/result.hpp"

namespace leafdock::shell {

// The main thread's message loop, with tasks posted from any thread and timers. Both go through a
// message-only window of its own, so that they still run while a modal dialog spins its own loop.
class MessageLoop : Pinned {
public:
    // Fails when the thread cannot have windows (no desktop: wine without a display).
    static Result<std::unique_ptr<MessageLoop>> create();
    ~MessageLoop();

    // Dispatches messages until quit(); answers the status given to it.
    int run();
    void quit(int exit_status);

    // Dispatches messages until `done` answers true, for a call whose answer arrives as a message
    // (the web view's creation). False when the loop was asked to quit meanwhile; the quit stands.
    bool run_until(const std::function<bool()>& done);

    // Thread-safe: runs `task` on the loop's thread soon, in the order posted.
    void post(std::function<void()> task);

    // Runs `task` every `interval` until the returned id is cancelled. Loop thread only.
    std::uintptr_t every(std::chrono::milliseconds interval, std::function<void()> task);
    void cancel(std::uintptr_t timer);

private:
    MessageLoop() = default;
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_posted();

    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    std::map<std::uintptr_t, std::function<void()>> timers_;
    std::uintptr_t next_timer_ = 1;
    int exit_status_ = 0;
};

}  // namespace leafdock::shell
