/*
 * Runs posted tasks and timer callbacks through a message-only window, so whatever loop dispatches
 * that window's messages drives both. create() stores the object's address in the window, and
 * window_procedure reads it back to reach the task queue or the timer map. The mutex guards the
 * queue alone; timers and the exit status are used without a lock, so they belong to the loop's
 * thread.
 */
#include "shell/windows/message_loop.hpp"

#include "shell/windows/windows_text.hpp"

namespace leafdock::shell {

namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr const wchar_t* kWindowClass = L"LeafdockMessageLoop";

}  // namespace

Result<std::unique_ptr<MessageLoop>> MessageLoop::create() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &MessageLoop::window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    // A second create() in the process finds the class already registered, and that registration
    // serves it as well.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return last_windows_error();
    }
    std::unique_ptr<MessageLoop> loop(new MessageLoop());
    loop->window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (loop->window_ == nullptr) {
        return last_windows_error();
    }
    // Messages sent while CreateWindowExW runs come before this line, find a null pointer and go
    // to DefWindowProcW.
    SetWindowLongPtrW(loop->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));
    return loop;
}

MessageLoop::~MessageLoop() {
    if (window_ != nullptr) {
        // Cleared first, because DestroyWindow sends messages synchronously and they must not
        // reach an object that is being destroyed.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

int MessageLoop::run() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return exit_status_;
}

bool MessageLoop::run_until(const std::function<bool()>& done) {
    MSG message{};
    while (!done()) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
            // GetMessageW has taken WM_QUIT off the queue, so it is posted again for the outer
            // run() to see.
            PostQuitMessage(exit_status_);
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

void MessageLoop::quit(int exit_status) {
    exit_status_ = exit_status;
    PostQuitMessage(exit_status);
}

void MessageLoop::post(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    // Several of these may be queued: the first handled drains the deque, and the later ones find
    // it empty.
    PostMessageW(window_, kRunPosted, 0, 0);
}

std::uintptr_t MessageLoop::every(std::chrono::milliseconds interval, std::function<void()> task) {
    // Ids are not reused: after timer 1 is cancelled the next is 2, so a WM_TIMER still queued for
    // 1 finds no entry and runs nothing.
    const std::uintptr_t timer = next_timer_++;
    timers_.emplace(timer, std::move(task));
    SetTimer(window_, timer, static_cast<UINT>(interval.count()), nullptr);
    return timer;
}

void MessageLoop::cancel(std::uintptr_t timer) {
    KillTimer(window_, timer);
    timers_.erase(timer);
}

void MessageLoop::run_posted() {
    // One message may carry several tasks, and a task may post more: each runs once, in order.
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(mutex_);
            if (posted_.empty()) {
                return;
            }
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        // Called with the mutex released, since a task that calls post() would otherwise lock it
        // twice on one thread.
        task();
    }
}

LRESULT CALLBACK MessageLoop::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* loop = reinterpret_cast<MessageLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (loop != nullptr && message == kRunPosted) {
        loop->run_posted();
        return 0;
    }
    if (loop != nullptr && message == WM_TIMER) {
        // A copy: the task may cancel its own timer.
        auto found = loop->timers_.find(wparam);
        if (found != loop->timers_.end()) {
            std::function<void()> task = found->second;
            task();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace leafdock::shell
