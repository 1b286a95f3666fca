// Idle with windows: a thread blocked for messages waits for input; a message or input event
// that no thread has handled yet keeps the handheld busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "emulator/kernel/kernel.h"
#include "emulator/window/message_pump.h"
#include "emulator/window/window_system.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "support/temp_handheld.h"

using namespace std::chrono_literals;
using pelmora::emu::kernel::kernel;
using pelmora::testing::TempHandheld;

namespace {
constexpr UINT kWork = WM_USER + 10;
constexpr UINT kQuit = WM_USER + 11;
constexpr UINT kSleepThenWork = WM_USER + 12;
std::atomic<int> workHandled{0};

LRESULT CALLBACK idleProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWork) return ++workHandled;
    if (message == kSleepThenWork) {
        Sleep(150);
        return ++workHandled;
    }
    if (message == kQuit) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerIdleClass() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = idleProcedure;
    windowClass.lpszClassName = u"Idle";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
}

HWND makeIdleWindow() {
    return CreateWindowExW(0, u"Idle", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

void pumpUntilQuit() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

DWORD WINAPI doNothing(LPVOID) { return 0; }

// A thread with a window that first waits, forever, for `gate` to end (so it does not handle
// its messages), and then pumps them.
struct GatedOwner {
    std::atomic<HWND> window{nullptr};
    HANDLE gate = nullptr;
};
DWORD WINAPI gatedOwner(LPVOID parameter) {
    auto* owner = static_cast<GatedOwner*>(parameter);
    owner->window = makeIdleWindow();
    WaitForSingleObject(owner->gate, INFINITE);
    pumpUntilQuit();
    return 0;
}

DWORD WINAPI sendWork(LPVOID window) {
    return static_cast<DWORD>(SendMessageW(static_cast<HWND>(window), kWork, 0, 0));
}

DWORD WINAPI messageBoxThread(LPVOID) {
    return static_cast<DWORD>(MessageBoxW(nullptr, u"Bound.", u"Ports", MB_OKCANCEL));
}
}  // namespace

// However the work reaches the thread, it keeps the handheld busy until that thread has handled
// it, even while every thread is blocked for good.
TEST(IdleWithWindows, UnhandledWorkIsPendingUntilItsThreadHandlesIt) {
    enum class Delivery { posted, sentFromAnotherThread, inputEvent };
    for (Delivery delivery : {Delivery::posted, Delivery::sentFromAnotherThread, Delivery::inputEvent}) {
        SCOPED_TRACE(static_cast<int>(delivery));
        TempHandheld device;
        registerIdleClass();
        workHandled = 0;
        GatedOwner owner;
        owner.gate = CreateThread(nullptr, 0, doNothing, nullptr, CREATE_SUSPENDED, nullptr);
        HANDLE ownerThread = CreateThread(nullptr, 0, gatedOwner, &owner, 0, nullptr);
        ASSERT_NE(ownerThread, nullptr);
        ASSERT_TRUE(kernel().waitUntilIdle(5s));
        HWND window = owner.window.load();
        ASSERT_NE(window, nullptr);

        HANDLE sender = nullptr;
        switch (delivery) {
            case Delivery::posted: ASSERT_TRUE(PostMessageW(window, kWork, 0, 0)); break;
            case Delivery::sentFromAnotherThread:
                sender = CreateThread(nullptr, 0, sendWork, window, 0, nullptr);
                ASSERT_NE(sender, nullptr);
                break;
            case Delivery::inputEvent:
                ASSERT_TRUE(pelmora::emu::window::postEvent(window, [] { ++workHandled; }));
                break;
        }
        EXPECT_FALSE(kernel().waitUntilIdle(150ms));
        EXPECT_EQ(workHandled.load(), 0);

        ResumeThread(owner.gate);
        ASSERT_TRUE(kernel().waitUntilIdle(5s));
        EXPECT_EQ(workHandled.load(), 1);
        if (sender) {
            DWORD answer = 0;
            ASSERT_EQ(WaitForSingleObject(sender, 1000), WAIT_OBJECT_0);
            ASSERT_TRUE(GetExitCodeThread(sender, &answer));
            EXPECT_EQ(answer, 1u);
            CloseHandle(sender);
        }
        ASSERT_TRUE(PostMessageW(window, kQuit, 0, 0));
        EXPECT_EQ(WaitForSingleObject(ownerThread, 5000), WAIT_OBJECT_0);
        CloseHandle(ownerThread);
        CloseHandle(owner.gate);
    }
}

// A host thread (not made by CreateThread) that uses windows counts as well: busy while it
// handles a message or sleeps in a handler, idle once it is back in GetMessage.
TEST(IdleWithWindows, HostThreadWithWindowsIsBusyUntilItWaitsForMessages) {
    TempHandheld device;
    registerIdleClass();
    workHandled = 0;
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> startPumping{false};
    std::thread host([&] {
        window = makeIdleWindow();
        // Busy without any platform wait: nothing marks this thread as waiting.
        while (!startPumping) std::this_thread::yield();
        pumpUntilQuit();
    });
    while (!window) std::this_thread::yield();
    EXPECT_FALSE(kernel().waitUntilIdle(100ms));
    startPumping = true;
    EXPECT_TRUE(kernel().waitUntilIdle(5s));

    ASSERT_TRUE(PostMessageW(window, kSleepThenWork, 0, 0));
    const auto posted = std::chrono::steady_clock::now();
    ASSERT_TRUE(kernel().waitUntilIdle(5s));
    // Not before the handler's Sleep was over and the message handled.
    EXPECT_GE(std::chrono::steady_clock::now() - posted, 140ms);
    EXPECT_EQ(workHandled.load(), 1);

    ASSERT_TRUE(PostMessageW(window, kQuit, 0, 0));
    host.join();
}

// A message box waiting for its answer is a thread waiting for input; the answer wakes it.
TEST(IdleWithWindows, MessageBoxAwaitingAnAnswerIsIdleAndTheAnswerEndsIt) {
    TempHandheld device;
    auto& system = pelmora::emu::window::WindowSystem::current();
    system.setPresenter(std::make_shared<pelmora::emu::window::InteractiveMessageBoxPresenter>());
    HANDLE thread = CreateThread(nullptr, 0, messageBoxThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(kernel().waitUntilIdle(5s));
    {
        std::lock_guard lock(system.mutex());
        ASSERT_EQ(system.messageBoxes().size(), 1u);
        auto& box = system.messageBoxes().begin()->second;
        box.answer = IDCANCEL;
        auto window = system.windows().find(box.window);
        ASSERT_TRUE(window);
        pelmora::emu::window::wakeOwner(*window);
    }
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD answer = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &answer));
    EXPECT_EQ(answer, static_cast<DWORD>(IDCANCEL));
    EXPECT_TRUE(kernel().waitUntilIdle(5s));
    CloseHandle(thread);
}

// A thread blocked in GetMessage ends at once when terminated, and its windows go with it.
TEST(IdleWithWindows, TerminatingAThreadBlockedForMessagesEndsItAtOnce) {
    TempHandheld device;
    registerIdleClass();
    GatedOwner owner;
    owner.gate = CreateThread(nullptr, 0, doNothing, nullptr, 0, nullptr);
    HANDLE ownerThread = CreateThread(nullptr, 0, gatedOwner, &owner, 0, nullptr);
    ASSERT_TRUE(kernel().waitUntilIdle(5s));
    HWND window = owner.window.load();
    ASSERT_TRUE(IsWindow(window));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(TerminateThread(ownerThread, 9));
    ASSERT_EQ(WaitForSingleObject(ownerThread, 5000), WAIT_OBJECT_0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(ownerThread, &code));
    EXPECT_EQ(code, 9u);
    ASSERT_TRUE(kernel().waitUntilIdle(5s));
    EXPECT_FALSE(IsWindow(window));
    CloseHandle(ownerThread);
    CloseHandle(owner.gate);
}
