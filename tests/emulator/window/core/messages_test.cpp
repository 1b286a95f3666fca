// Windows, classes and messages across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/process.h"
#include "platform/window.h"
#include "support/temp_handheld.h"
#include "support/ui_thread.h"

using pelmora::testing::TempHandheld;

namespace {
// Both lie above WM_USER, so they can't collide with system messages that DefWindowProcW acts on.
constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPong = WM_USER + 2;
// The window a ping is answered to. It has to be set before the first kPing is sent, and is atomic
// because the handler reads it on another thread.
std::atomic<HWND> peer{nullptr};
// Runs on across tests without a reset; the one test that checks it expects 1 because no other
// test gets a kPong handled.
std::atomic<int> pongsHandled{0};

// Gives each message an answer that can be traced: kPong returns ten times wParam, and kPing
// returns its nested kPong's answer plus one. A ping of 4 therefore yields 4 * 10 + 1 = 41, a
// value that only comes out if both handlers ran.
LRESULT CALLBACK testProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPing) {
        // Sent back to the waiting sender's window: it must run on the sender's thread while
        // the sender waits.
        return SendMessageW(peer.load(), kPong, wParam, 0) + 1;
    }
    if (message == kPong) {
        ++pongsHandled;
        return static_cast<LRESULT>(wParam) * 10;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Returns 0 when the class can't be registered, for example when the name is already taken.
ATOM registerTestClass(const char16_t* name) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = testProcedure;
    windowClass.lpszClassName = name;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    return RegisterClassW(&windowClass);
}

// With the default style the window lacks WS_VISIBLE; tests that depend on visibility pass it
// themselves.
HWND makeWindow(const char16_t* className, HWND owner = nullptr, DWORD style = 0) {
    return CreateWindowExW(0, className, u"title", style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
}
}  // namespace

TEST(WindowClasses, RegisterTwiceFailsAndFindWindowFindsByClass) {
    TempHandheld device;
    EXPECT_NE(registerTestClass(u"Owner Class"), 0);
    // Cleared first so that the error read below can only come from the second registration.
    SetLastError(0);
    // Differs from the registered name in case alone, so class names are compared without regard
    // to case.
    EXPECT_EQ(registerTestClass(u"owner class"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    // A registered class is not enough: the search finds windows, and none exists yet.
    EXPECT_EQ(FindWindowW(u"Owner Class", nullptr), nullptr);
    HWND window = makeWindow(u"Owner Class");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowW(u"OWNER CLASS", nullptr), window);
    EXPECT_EQ(FindWindowW(u"Other", nullptr), nullptr);
    SetLastError(0);
    EXPECT_EQ(makeWindow(u"No Such Class"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(WindowText, GetTextCutsToCapacityAndLeavesTheRestAlone) {
    TempHandheld device;
    registerTestClass(u"Text");
    HWND window = makeWindow(u"Text");
    ASSERT_TRUE(SetWindowTextW(window, u"Kastrovane"));
    // Capacity counts the terminating null, so 5 leaves room for four characters and 1 for none.
    // The largest, 11, just fits the ten letters and stays below the buffer's 16, which keeps the
    // check of buffer[capacity] in bounds.
    struct Case {
        int capacity;
        int copied;
        std::u16string text;
    } cases[] = {{11, 10, u"Kastrovane"}, {5, 4, u"Kast"}, {1, 0, u""}};
    for (auto& c : cases) {
        WCHAR buffer[16];
        // A filler that is not zero shows both a missing terminator and a write beyond the
        // capacity.
        std::fill(std::begin(buffer), std::end(buffer), 0xCCCC);
        EXPECT_EQ(GetWindowTextW(window, buffer, c.capacity), c.copied) << c.capacity;
        EXPECT_EQ(std::u16string(buffer), c.text);
        EXPECT_EQ(buffer[c.capacity], 0xCCCC) << "written past the capacity";
    }
    EXPECT_EQ(GetWindowTextLengthW(window), 10);
}

TEST(WindowMessages, InvalidHandlesFailWithTheWindowError) {
    TempHandheld device;
    HWND bogus = reinterpret_cast<HWND>(uintptr_t{0x1234});
    SetLastError(0);
    EXPECT_EQ(SendMessageW(bogus, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageW(bogus, WM_USER, 0, 0));
    EXPECT_FALSE(IsWindow(bogus));
    EXPECT_FALSE(DestroyWindow(bogus));
}

// Two threads each own a window of the same class. The ping runs on the owner thread, whose
// handler sends a pong back while this thread is still blocked in its own send; if a waiting
// sender did not serve incoming sends, both would wait for each other.
TEST(WindowMessages, CrossThreadSendRunsOnTheOwnerAndTheWaitingSenderHandlesSendsBack) {
    TempHandheld device;
    registerTestClass(u"Peer");
    HWND mine = makeWindow(u"Peer");
    peer = mine;
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        // Created on this thread because a window's messages are handled by the thread that made
        // it.
        theirs = makeWindow(u"Peer");
        MSG message;
        // PeekMessageW is also where messages sent from other threads get handled, so the ping is
        // answered here without ever being returned as a message.
        while (!stop) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (!theirs) std::this_thread::yield();
    // 4 goes to the other thread, which sends 4 back to us (40), and answers 41.
    EXPECT_EQ(SendMessageW(theirs, kPing, 4, 0), 41);
    EXPECT_EQ(pongsHandled.load(), 1);
    stop = true;
    owner.join();
    // The thread has ended: its window is gone and a send to it returns at once with 0.
    EXPECT_FALSE(IsWindow(theirs));
    EXPECT_EQ(SendMessageW(theirs, kPong, 1, 0), 0);
}

// The owner never looks at its messages, so the send can only finish because the owner's thread
// ends. A handled kPong with 3 would have given 30, which tells the expected 0 apart from a real
// answer.
TEST(WindowMessages, SendToAThreadThatEndsWhileTheSenderWaitsReturnsZero) {
    TempHandheld device;
    registerTestClass(u"Quiet");
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        theirs = makeWindow(u"Quiet");
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // never pumps
    });
    while (!theirs) std::this_thread::yield();
    std::thread ender([&] {
        // Leaves the main thread time to enter the send and be waiting before the owner is told to
        // end.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = true;
    });
    EXPECT_EQ(SendMessageW(theirs, kPong, 3, 0), 0);
    owner.join();
    ender.join();
}

TEST(WindowMessages, PostedMessagesComeInOrderAndQuitEndsGetMessage) {
    TempHandheld device;
    registerTestClass(u"Posted");
    HWND window = makeWindow(u"Posted");
    ASSERT_TRUE(PostMessageW(window, WM_USER + 5, 1, 0));
    ASSERT_TRUE(PostMessageW(window, WM_USER + 6, 2, 0));
    // Asked for after both posts, and delivered after them: GetMessageW hands out the queued
    // messages first.
    PostQuitMessage(7);
    MSG message;
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 5));
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.wParam, 2u);
    // FALSE marks the quit message, whose wParam carries the exit code 7. Taking it uses it up, so
    // the peek that follows finds nothing.
    EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), FALSE);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(WindowOrder, ForegroundWithTheLowBitBringsOwnedWindowsForward) {
    TempHandheld device;
    registerTestClass(u"Z");
    HWND owner = makeWindow(u"Z");
    // Visible while its owner is not, and made before the unrelated window that is put in front
    // first.
    HWND owned = makeWindow(u"Z", owner, WS_VISIBLE);
    HWND other = makeWindow(u"Z", nullptr, WS_VISIBLE);
    ASSERT_TRUE(SetForegroundWindow(other));
    EXPECT_EQ(GetForegroundWindow(), other);
    // The lowest bit is a flag added to the handle, not part of it. With it the owned window comes
    // to the front; the plain handle further down selects the owner itself.
    ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(owner) | 1)));
    EXPECT_EQ(GetForegroundWindow(), owned);
    ASSERT_TRUE(SetForegroundWindow(owner));
    EXPECT_EQ(GetForegroundWindow(), owner);
}

TEST(WindowTree, DestroyingAWindowTakesItsOwnedWindowsAndChildren) {
    TempHandheld device;
    registerTestClass(u"Tree");
    HWND owner = makeWindow(u"Tree");
    HWND owned = makeWindow(u"Tree", owner);
    // For a child window the menu argument holds its control id, which is how GetDlgItem finds it
    // by 77.
    HWND child = CreateWindowExW(0, u"Static", u"label", WS_CHILD | WS_VISIBLE, 1, 2, 30, 40, owner,
                                 reinterpret_cast<HMENU>(77), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), owner);
    EXPECT_EQ(GetParent(owned), owner);
    EXPECT_EQ(GetDlgItem(owner, 77), child);
    RECT rect{};
    ASSERT_TRUE(GetClientRect(child, &rect));
    // The client area starts at 0,0 whatever the child's position, so right and bottom equal the
    // width and height given, 30 and 40.
    EXPECT_EQ(rect.right, 30);
    EXPECT_EQ(rect.bottom, 40);
    // Only the owner is destroyed by hand; the owned window and the child have to go as a
    // consequence.
    ASSERT_TRUE(DestroyWindow(owner));
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_FALSE(IsWindow(child));
}

TEST(ScreenMetrics, SizesAndCursor) {
    TempHandheld device;
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(wait, arrow);
    // SetCursor returns the cursor it replaces, so this also shows that a new device starts with
    // the arrow.
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(SetCursor(arrow), wait);
    // An index that names no stock object yields null.
    EXPECT_EQ(GetStockObject(99), nullptr);
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
}

// A cursor is the state of the process that set it: when that process ends the arrow is back,
// and the end of a process that did not set it last changes nothing.
TEST(ScreenMetrics, TheCursorGoesWithTheProcessThatSetIt) {
    namespace kernel = pelmora::emu::kernel;
    TempHandheld device;
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    auto& processes = kernel::kernel().processes();
    // The scope makes the given process the current one just for this call, so one thread can set
    // the cursor on behalf of several processes.
    auto setInProcess = [](const std::shared_ptr<kernel::Process>& process, HCURSOR cursor) {
        kernel::ProcessScope scope(process);
        SetCursor(cursor);
    };

    auto panel = processes.create(u"ctlpnl.exe");
    setInProcess(panel, wait);
    EXPECT_EQ(GetCursor(), wait) << "kept while the process lives";
    processes.end(*panel);
    EXPECT_EQ(GetCursor(), arrow);

    auto first = processes.create(u"first.exe");
    auto second = processes.create(u"second.exe");
    // Both processes set the same cursor, so its value can't tell who holds it. What counts is who
    // set it last: ending the first leaves it alone, ending the second brings the arrow back.
    setInProcess(first, wait);
    setInProcess(second, wait);
    processes.end(*first);
    EXPECT_EQ(GetCursor(), wait) << "set last by a process that still runs";
    processes.end(*second);
    EXPECT_EQ(GetCursor(), arrow);

    auto other = processes.create(u"other.exe");
    // Set outside any process scope, so the end of the other process, which never touched the
    // cursor, must leave it as it is.
    SetCursor(wait);  // the shell's
    processes.end(*other);
    EXPECT_EQ(GetCursor(), wait);
    SetCursor(arrow);
}
