#include "shell/windows/message_loop.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace leafdock::shell {
namespace {

class MessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = MessageLoop::create();
        if (!created) {
            GTEST_SKIP() << "no desktop for a window (wine without a display): " << created.error().message;
        }
        loop_ = std::move(created).value();
    }

    std::unique_ptr<MessageLoop> loop_;
};

TEST_F(MessageLoopTest, RunsTasksPostedFromAnyThreadOnItsOwnInOrder) {
    const DWORD loop_thread = GetCurrentThreadId();
    std::vector<int> ran;
    std::jthread poster([&] {
        for (int task = 0; task < 100; ++task) {
            loop_->post([&, task] {
                EXPECT_EQ(GetCurrentThreadId(), loop_thread);
                ran.push_back(task);
                if (task == 99) {
                    loop_->quit(7);
                }
            });
        }
    });
    EXPECT_EQ(loop_->run(), 7);
    ASSERT_EQ(ran.size(), 100U);
    for (int task = 0; task < 100; ++task) {
        EXPECT_EQ(ran[static_cast<std::size_t>(task)], task);
    }
}

TEST_F(MessageLoopTest, TimersRepeatUntilCancelled) {
    int beats = 0;
    std::uintptr_t timer = 0;
    timer = loop_->every(std::chrono::milliseconds(10), [&] {
        if (++beats == 3) {
            loop_->cancel(timer);
            // Were the timer still running, it would beat again before this task.
            loop_->every(std::chrono::milliseconds(100), [&] { loop_->quit(0); });
        }
    });
    EXPECT_EQ(loop_->run(), 0);
    EXPECT_EQ(beats, 3);
}

// A modal dialog runs a loop of its own, which drops messages meant for no window: posted tasks
// must still run while one is open, as commands show dialogs on this thread.
TEST_F(MessageLoopTest, PostedTasksRunWhileAModalDialogIsOpen) {
    bool ran_inside = false;
    loop_->post([&] {
        std::jthread closer([&] {
            loop_->post([&] {
                ran_inside = true;
                // Closes the message box this task runs inside of.
                if (HWND box = FindWindowW(nullptr, L"leafdock modal test")) {
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                }
            });
        });
        closer.join();
        MessageBoxW(nullptr, L"waits for a posted task", L"leafdock modal test", MB_OK);
        loop_->quit(0);
    });
    EXPECT_EQ(loop_->run(), 0);
    EXPECT_TRUE(ran_inside);
}

}  // namespace
}  // namespace leafdock::shell
