/*
 * Drives the real Windows file dialogs without a person and checks the paths they yield. An event
 * listener advised to the dialog waits for its first folder, enters a name and posts a button
 * click, while a watchdog thread ends the process if the dialog stays open. Showing blocks the
 * test's thread, so both must be in place beforehand. The tests cover a chosen folder, a saved
 * name, cancelling, and a thread without COM.
 */
#include "shell/windows/windows_dialogs.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "shell/windows/windows_text.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::shell {
namespace {

using testing::TempFolder;

// Plays the user: once the dialog shows its first folder, types `name` (when given) and presses
// `button`, as a click would, through the dialog's window.
class User final : public IFileDialogEvents {
public:
    explicit User(int button, std::wstring name = {}) : button_(button), name_(std::move(name)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IFileDialogEvents) {
            *object = static_cast<IFileDialogEvents*>(this);
            return S_OK;
        }
        *object = nullptr;
        // COM requires the out pointer to be null whenever an interface is refused.
        return E_NOINTERFACE;
    }
    // Lives on the test's stack, longer than any dialog it is advised to.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog* dialog) override {
        // The event also comes for later folder changes. The exchange lets only the first one
        // through, so the button is pressed once per User.
        if (pressed_.exchange(true)) {
            return S_OK;
        }
        if (!name_.empty()) {
            dialog->SetFileName(name_.c_str());
        }
        HWND window = nullptr;
        ComPtr<IOleWindow> ole_window;
        // The file dialog hands out its window through IOleWindow.
        if (SUCCEEDED(dialog->QueryInterface(IID_IOleWindow, ole_window.put_void())) &&
            SUCCEEDED(ole_window->GetWindow(&window))) {
            // Posted rather than sent, so this callback returns before the dialog handles the
            // click. The low word is the button and the high word the notification: BN_CLICKED is
            // 0, so for IDOK the value is just 1.
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED), 0);
        }
        return S_OK;
    }
    // S_OK lets the dialog close with the chosen name; S_FALSE would keep it open.
    HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog* /*dialog*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog* /*dialog*/, IShellItem* /*folder*/) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog* /*dialog*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog* /*dialog*/, IShellItem* /*item*/,
                                               FDE_SHAREVIOLATION_RESPONSE* /*response*/) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog* /*dialog*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog* /*dialog*/, IShellItem* /*item*/,
                                          FDE_OVERWRITE_RESPONSE* /*response*/) override {
        return E_NOTIMPL;
    }

private:
    int button_;
    std::wstring name_;
    std::atomic<bool> pressed_{false};
};

// A dialog that nobody closes would hold the test forever: this ends the process instead.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              // The predicate covers spurious wakeups and a dialog that closes before this wait
              // begins. The result is false only if `finished_` is still unset after 60 seconds.
              if (!done_.wait_for(lock, std::chrono::seconds(60), [this] { return finished_; })) {
                  std::fputs("the dialog was still open after a minute\n", stderr);
                  // The test's thread is stuck inside Show and cannot unwind, so the process ends
                  // at once, without running destructors.
                  std::_Exit(3);
              }
          }) {}
    // The thread holds `this`, so the object must not be copied or moved.
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    Watchdog(Watchdog&&) = delete;
    Watchdog& operator=(Watchdog&&) = delete;
    ~Watchdog() {
        {
            // Setting the flag under the mutex keeps the change from falling between the thread's
            // check and its sleep, where the notification would be lost.
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        // The thread uses the other members, so it must have ended before they are destroyed.
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    // Declared last: members are built in this order, and the thread uses the three above as soon
    // as it starts.
    std::thread thread_;
};

// Shows `dialog` in `folder` with `user` at it and answers what it yielded.
std::optional<std::string> show_to(const ComPtr<IFileDialog>& dialog, const std::string& folder, User& user) {
    ComPtr<IShellItem> start;
    EXPECT_HRESULT_SUCCEEDED(
        SHCreateItemFromParsingName(wide(folder).c_str(), nullptr, IID_IShellItem, start.put_void()));
    // Overrides the folder that the dialog remembers from its last use.
    EXPECT_HRESULT_SUCCEEDED(dialog->SetFolder(start.get()));
    DWORD cookie = 0;
    EXPECT_HRESULT_SUCCEEDED(dialog->Advise(&user, &cookie));
    // Started just before Show, which returns only when the dialog closes, and stopped when this
    // function returns.
    const Watchdog watchdog;
    const HRESULT shown = dialog->Show(nullptr);
    dialog->Unadvise(cookie);
    // The result of Show goes along because a cancelled dialog has no path, which gives nullopt.
    return chosen_path(*dialog.get(), shown);
}

class WindowsDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Under wine a window needs an X display; on Windows there always is a desktop.
        HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (probe == nullptr) {
            // A skip in SetUp also keeps the test's body from running.
            GTEST_SKIP() << "no desktop to show a dialog on";
        }
        DestroyWindow(probe);
    }

    // The dialogs are locals of the test bodies, so they are released before this member is
    // destroyed.
    ComApartment apartment_;
    TempFolder folder_;
};

TEST_F(WindowsDialogsTest, TheFolderDialogYieldsTheChosenFoldersPath) {
    // Letters beyond ASCII check the path on its way to UTF-16 and back.
    const std::string chosen = folder_ / "Bücher \u03a9";
    ASSERT_TRUE(CreateDirectoryW(wide(chosen).c_str(), nullptr));
    User user(IDOK, L"Bücher \u03a9");
    EXPECT_EQ(show_to(new_folder_dialog(), folder_.path(), user), chosen);
}

TEST_F(WindowsDialogsTest, TheSaveDialogOffersOnlyPdfAndGivesANameWithoutExtensionOne) {
    const auto dialog = new_save_dialog({"concatenated.pdf", "PDF", "*.pdf", "pdf"});
    ASSERT_TRUE(dialog);
    UINT type = 0;
    EXPECT_HRESULT_SUCCEEDED(dialog->GetFileTypeIndex(&type));
    // File types are counted from 1, so this is the first one.
    EXPECT_EQ(type, 1U);
    User user(IDOK, L"Zusammenfassung");
    EXPECT_EQ(show_to(dialog, folder_.path(), user), folder_ / "Zusammenfassung.pdf");
}

TEST_F(WindowsDialogsTest, ACancelledDialogYieldsNothing) {
    User save_user(IDCANCEL);
    EXPECT_EQ(show_to(new_save_dialog({"concatenated.pdf", "PDF", "*.pdf", "pdf"}), folder_.path(), save_user),
              std::nullopt);
    // A second User is needed, since the first has already pressed its button and would leave this
    // dialog open until the watchdog fires.
    User folder_user(IDCANCEL);
    EXPECT_EQ(show_to(new_folder_dialog(), folder_.path(), folder_user), std::nullopt);
}

TEST(WindowsDialogs, NoDialogWithoutAComApartment) {
    // A new thread, because COM is set up per thread and this one has not entered an apartment.
    std::thread([] { EXPECT_FALSE(new_folder_dialog()); }).join();
}

}  // namespace
}  // namespace leafdock::shell
