// The handheld's window system: windows, classes, queues, menus, the screen and its cursor.
//
// One lock guards all of it. Window procedures and dialog procedures always run without the
// lock, on the thread that owns the window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "handheld/handheld.h"
#include "kernel/idle_monitor.h"
#include "platform/controls.h"
#include "class_registry.h"
#include "menu.h"
#include "message_box.h"
#include "screen.h"
#include "thread_queue.h"
#include "window_table.h"

namespace pelmora::emu::window {

class PropertySheetState;
struct PropertyPage;

// Pages that CreatePropertySheetPageW made and no sheet has used or destroyed yet, by handle.
struct PropertyPageTable {
    std::map<HPROPSHEETPAGE, std::shared_ptr<PropertyPage>> pages;
    std::uintptr_t nextHandle = 0x40000;
};

class WindowSystem : public Component {
public:
    explicit WindowSystem(Handheld& handheld);
    ~WindowSystem() override;

    void powerOn() override;
    void powerOff() override;

    static WindowSystem& current();

    std::mutex& mutex() { return mutex_; }
    // Everything below is used with mutex() held.
    WindowTable& windows() { return windows_; }
    ClassRegistry& classes() { return classes_; }
    MenuTable& menus() { return menus_; }
    Screen& screen() { return screen_; }
    std::map<HWND, MessageBoxView>& messageBoxes() { return messageBoxes_; }
    std::map<HWND, std::shared_ptr<PropertySheetState>>& sheets() { return sheets_; }
    PropertyPageTable& propertyPages() { return propertyPages_; }
    HCURSOR& cursor() { return cursor_; }
    // The process that set the cursor last: when it ends, the arrow is back, as a cursor is
    // the state of the process that set it.
    DWORD& cursorOwner() { return cursorOwner_; }
    HWND& foreground() { return foreground_; }
    HWND& focus() { return focus_; }
    // The window that has the pen until it lets go (a pressed button, an open list or menu).
    HWND& capture() { return capture_; }
    // The window the last pen down went to: the pen's later moves and its lift go to its thread
    // first, in turn after the down.
    HWND& penWindow() { return penWindow_; }
    // The soft keyboard while it is open (input_panel.h).
    HWND& inputPanel() { return inputPanel_; }

    // The calling thread's queue, made on first use; the thread's windows go when it ends.
    std::shared_ptr<ThreadQueue> currentQueue();
    std::shared_ptr<ThreadQueue> queueOf(std::thread::id thread) const;

    // Removes a window and everything it owns or parents without calling any procedure: for
    // threads that have ended and for power-off. Senders waiting on them get 0.
    void discardWindow(HWND handle);

    // Message boxes answered at once or through input. Set before the box appears.
    void setPresenter(std::shared_ptr<MessageBoxPresenter> presenter);
    std::shared_ptr<MessageBoxPresenter> presenter() const { return presenter_; }

    // Internal: a thread whose queue is `queue` has ended.
    void threadEnded(const std::shared_ptr<ThreadQueue>& queue);
    unsigned generation() const { return generation_; }

private:
    void discardAll();
    // Pending for idle: a message posted, sent or in flight that no thread has handled yet, or
    // a host thread that uses windows and is not waiting for input. Takes the lock.
    bool windowWorkPending();

    std::mutex mutex_;
    WindowTable windows_;
    ClassRegistry classes_;
    MenuTable menus_;
    Screen screen_;
    std::map<std::thread::id, std::shared_ptr<ThreadQueue>> queues_;
    std::map<HWND, MessageBoxView> messageBoxes_;
    std::map<HWND, std::shared_ptr<PropertySheetState>> sheets_;
    PropertyPageTable propertyPages_;
    std::shared_ptr<MessageBoxPresenter> presenter_;
    HCURSOR cursor_ = nullptr;
    DWORD cursorOwner_ = 0;
    HWND foreground_ = nullptr;
    HWND focus_ = nullptr;
    HWND capture_ = nullptr;
    HWND penWindow_ = nullptr;
    HWND inputPanel_ = nullptr;
    unsigned generation_;
    // Tells the kernel's idle detection about queued messages and threads busy with windows.
    kernel::IdleMonitor::CheckRegistration idleCheck_;
};

// The window `handle` names, found and used with the window system's lock held for as long as
// this lives; empty when the handle names no window. Platform functions ask missing(), which
// also sets the last error for them.
//
//     LockedWindow found(window);
//     if (found.missing()) return FALSE;
//     found->text = u"...";
class LockedWindow {
public:
    explicit LockedWindow(HWND handle)
        : system_(WindowSystem::current()), lock_(system_.mutex()), window_(system_.windows().find(handle)) {}
    LockedWindow(const LockedWindow&) = delete;
    LockedWindow& operator=(const LockedWindow&) = delete;

    explicit operator bool() const { return window_ != nullptr; }
    // True, with the last error ERROR_INVALID_WINDOW_HANDLE, when the handle names no window.
    bool missing() const {
        if (window_) return false;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return true;
    }
    Window* operator->() const { return window_.get(); }
    Window& operator*() const { return *window_; }
    // The rest of the window system, under the same lock.
    WindowSystem& system() const { return system_; }

private:
    WindowSystem& system_;
    std::lock_guard<std::mutex> lock_;
    std::shared_ptr<Window> window_;
};

// Cursor handles of the two system cursors.
HCURSOR arrowCursor();
HCURSOR waitCursor();

}  // namespace pelmora::emu::window
