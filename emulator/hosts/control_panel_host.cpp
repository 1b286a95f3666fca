/*
 * Runs the applet on an emulated thread of its own while callers on other threads open items and
 * close the panel. open() starts run(), which loads the library, collects the items, publishes
 * them and then pumps messages. openItem() and close() post a message to the host's window and
 * wait; handle() makes the applet calls for them on the host's thread. Both sides share the fields
 * under mutex_, and changed_ announces a start, an opening, a return and the end. The mutex is not
 * held during applet calls, since an applet that pumps messages brings handle() in again.
 */
#include "control_panel_host.h"

#include <set>

#include "control_panel_view.h"
#include "shell_texts.h"
#include "kernel/kernel.h"
#include "kernel/platform_call.h"
#include "text/utf.h"
#include "kernel/threads.h"
#include "platform/control_panel.h"
#include "platform/kernel.h"
#include "resources/resource_modules.h"
#include "window/property_sheet.h"
#include "window/window_system.h"

namespace pelmora::emu::hosts {

namespace {
RegisterComponent<ControlPanelHost> registration{boot_order::services + 5};

// Posted by openItem() and close() to bring their work onto the host's thread; kOpenItem carries
// the item's index in wParam.
constexpr UINT kOpenItem = WM_APP + 1;
constexpr UINT kCloseControlPanel = WM_APP + 2;

// A window procedure is a plain function without an object, so it finds its host through the
// current handheld.
LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Handheld::current().get<ControlPanelHost>().handle(window, message, wParam, lParam);
}

APPLET_PROC appletEntry(void* entry) { return reinterpret_cast<APPLET_PROC>(entry); }

// Sizes in the order of the icon's images, as "32x32", "64x64" for two of them; a null or unknown
// icon gives an empty list.
std::vector<std::string> iconSizes(HICON icon) {
    std::vector<std::string> sizes;
    if (!icon) return sizes;
    if (const auto* images = Handheld::current().get<resources::ResourceModules>().iconOf(icon))
        for (const auto& image : images->images)
            sizes.push_back(std::to_string(image.width) + "x" + std::to_string(image.height));
    return sizes;
}
}  // namespace

ControlPanelHost::~ControlPanelHost() = default;

void ControlPanelHost::powerOff() {
    // close() locks mutex_ itself, so it has to come before the lock below: one thread cannot take
    // a std::mutex twice.
    if (isOpen()) close(std::chrono::seconds(5));
    std::lock_guard lock(mutex_);
    thread_.reset();
    process_.reset();
    window_ = nullptr;
}

std::optional<ControlPanelError> ControlPanelHost::open() {
    std::unique_lock lock(mutex_);
    if (thread_ && !finished_) return std::nullopt;
    // A host whose thread has already finished may still have its process; that one is ended
    // before another is made.
    endProcess(lock);
    // opensStarted_ and opensReturned_ are not reset: openItem() compares them with a snapshot, so
    // they may count on from one opening of the panel to the next.
    started_ = finished_ = closing_ = false;
    openDepth_ = 0;
    startError_.reset();
    items_.clear();
    window_ = nullptr;
    lock.unlock();
    // The host is a process of its own: its thread, the applet's workers and what they hold.
    auto process = handheld_.get<kernel::Kernel>().processes().create(u"ctlpnl.exe");
    auto thread = handheld_.get<kernel::Threads>().start([this] { return run(); }, false, process);
    lock.lock();
    thread_ = thread;
    process_ = process;
    // The condition is tested before the first wait, so a host that was ready, or had failed,
    // before the lock was retaken is not missed.
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return started_ || finished_; }))
        return ControlPanelError{"the control panel did not start in time"};
    if (startError_) return startError_;
    return std::nullopt;
}

bool ControlPanelHost::isOpen() const {
    std::lock_guard lock(mutex_);
    return thread_ && started_ && !finished_ && !startError_;
}

std::vector<ControlPanelItem> ControlPanelHost::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

// window_ keeps its value when the thread ends, until the next open() or powerOff(), so finished_
// decides whether it still counts.
HWND ControlPanelHost::window() const {
    std::lock_guard lock(mutex_);
    return finished_ ? nullptr : window_;
}

bool ControlPanelHost::openRunning() const {
    std::lock_guard lock(mutex_);
    return openDepth_ > 0;
}

std::optional<LONG> ControlPanelHost::lastOpenResult() const {
    std::lock_guard lock(mutex_);
    return lastOpenResult_;
}

DWORD ControlPanelHost::run() {
    // Also when the thread is ended by force: whoever waits for the host hears of it.
    struct Finish {
        ControlPanelHost& host;
        // finish is declared before the other locals of run(), so on a return this runs after they
        // are destroyed.
        ~Finish() {
            std::lock_guard lock(host.mutex_);
            host.finished_ = true;
            host.changed_.notify_all();
        }
    } finish{*this};
    // The error and finished_ change under one lock: when finished_ wakes open(), startError_ is
    // already there to be returned.
    auto fail = [this](std::string what) {
        std::lock_guard lock(mutex_);
        startError_ = ControlPanelError{std::move(what)};
        finished_ = true;
        changed_.notify_all();
        return DWORD{1};
    };
    WNDCLASSW windowClassRecord{};
    windowClassRecord.lpfnWndProc = hostProcedure;
    windowClassRecord.lpszClassName = windowClass;
    RegisterClassW(&windowClassRecord);  // already there after an earlier opening
    const ShellTexts& texts = shellTexts(deviceLanguage());
    HWND window = CreateWindowExW(0, windowClass, texts.title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  nullptr, nullptr, nullptr, nullptr);
    if (!window) return fail("the control panel's window could not be made");

    HMODULE library = LoadLibraryW(std::u16string(appletLibrary).c_str());
    if (!library) {
        DestroyWindow(window);
        return fail(toUtf8(appletLibrary) + " cannot be loaded (error " +
                    std::to_string(GetLastError()) + ")");
    }
    void* entry = reinterpret_cast<void*>(GetProcAddressW(library, u"CPlApplet"));
    if (!entry) {
        FreeLibrary(library);
        DestroyWindow(window);
        return fail(toUtf8(appletLibrary) + " has no CPlApplet");
    }
    APPLET_PROC applet = appletEntry(entry);
    if (applet(window, CPL_INIT, 0, 0) == 0) {
        FreeLibrary(library);
        DestroyWindow(window);
        return fail(toUtf8(appletLibrary) + " refused CPL_INIT");
    }
    const LONG count = applet(window, CPL_GETCOUNT, 0, 0);
    std::vector<ControlPanelItem> items;
    std::vector<ShownItem> shown;
    for (LONG i = 0; i < count; ++i) {
        // Zeroed for each item, so fields the applet leaves alone read as empty texts, no icon and
        // a data value of 0.
        NEWCPLINFOW info{};
        info.dwSize = sizeof(info);
        applet(window, CPL_NEWINQUIRE, i, reinterpret_cast<LPARAM>(&info));
        // The texts are copied below up to their terminator; an applet that filled a whole buffer
        // would otherwise send that copy past its end.
        info.szName[CPL_NAME_CHARS - 1] = 0;
        info.szInfo[CPL_INFO_CHARS - 1] = 0;
        WCHAR idName[CPL_NAME_CHARS] = {};
        applet(window, CPL_IDNAME, i, reinterpret_cast<LPARAM>(idName));
        idName[CPL_NAME_CHARS - 1] = 0;
        items.push_back({info.szName, info.szInfo, info.hIcon, idName, info.lData});
        shown.push_back({info.szName, info.szInfo, iconSizes(info.hIcon)});
    }
    {
        // The view is attached before started_ is set, so a caller returning from open() finds the
        // window with its items.
        auto& system = window::WindowSystem::current();
        std::lock_guard windowLock(system.mutex());
        if (auto found = system.windows().find(window))
            found->control = std::make_unique<ControlPanelView>(std::move(shown), texts.tabs);
    }
    {
        // Published in one step: whoever sees started_ also sees the window, the library and the
        // items that belong to it.
        std::lock_guard lock(mutex_);
        window_ = window;
        library_ = library;
        entry_ = entry;
        items_ = std::move(items);
        started_ = true;
        changed_.notify_all();
    }
    // Ends on WM_QUIT, for which GetMessageW returns 0, and also on an error, for which it returns
    // -1.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

LRESULT ControlPanelHost::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kOpenItem: {
            APPLET_PROC applet;
            LONG_PTR data;
            {
                std::lock_guard lock(mutex_);
                // Checked again although openItem() did so before posting: a close may have been
                // handled in between. With 3 items, indexes 0 to 2 pass.
                if (closing_ || wParam >= items_.size()) return 0;
                applet = appletEntry(entry_);
                data = items_[wParam].data;
                ++opensStarted_;
                ++openDepth_;
                changed_.notify_all();
            }
            // Can last as long as the applet's sheet is up. Messages pumped meanwhile may start a
            // second opening here, which is why openDepth_ is a count and not a flag.
            const LONG result = applet(window, CPL_DBLCLK, static_cast<LPARAM>(wParam), data);
            bool closeNow;
            {
                std::lock_guard lock(mutex_);
                ++opensReturned_;
                lastOpenResult_ = result;
                --openDepth_;
                // Only the outermost return resumes a postponed close: with two nested openings
                // the depth goes from 2 to 1, which posts nothing, then to 0, which posts the
                // message.
                closeNow = closing_ && openDepth_ == 0;
                changed_.notify_all();
            }
            if (closeNow) PostMessageW(window, kCloseControlPanel, 0, 0);
            return 0;
        }
        case kCloseControlPanel: {
            APPLET_PROC applet;
            HMODULE library;
            std::vector<LONG_PTR> data;
            {
                std::lock_guard lock(mutex_);
                // Set even when the close has to be postponed, so that no further opening starts
                // while the running one winds up.
                closing_ = true;
                if (openDepth_ > 0) {
                    // The applet's sheet runs inside CPL_DBLCLK: it is closed first, and the
                    // rest follows once the call has returned.
                    closeSheets();
                    return 0;
                }
                applet = appletEntry(entry_);
                library = library_;
                for (const auto& item : items_) data.push_back(item.data);
                // Taken out of the fields under the lock, so a second close message, say from a
                // repeated close(), finds no library and stops at the check below instead of
                // sending CPL_STOP and CPL_EXIT twice.
                library_ = nullptr;
                entry_ = nullptr;
            }
            if (!library) return 0;
            for (std::size_t i = 0; i < data.size(); ++i)
                applet(window, CPL_STOP, static_cast<LPARAM>(i), data[i]);
            applet(window, CPL_EXIT, 0, 0);
            FreeLibrary(library);
            DestroyWindow(window);
            // Ends the message loop in run(); the thread then finishes, and that is what close()
            // waits for.
            PostQuitMessage(0);
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Call with mutex_ held, as handle() does: window_ is read here without locking. The sheets are
// collected under the window system's lock and the messages posted after its release.
void ControlPanelHost::closeSheets() {
    // Every property sheet owned, through any number of owners, by the host's window.
    auto& system = window::WindowSystem::current();
    std::vector<HWND> sheets;
    {
        std::lock_guard lock(system.mutex());
        for (auto& [sheet, state] : system.sheets()) {
            // The climb starts at the sheet itself and takes the owner where there is one, else
            // the parent, until it meets window_ or a window with neither.
            for (auto window = system.windows().find(sheet); window;
                 window = system.windows().find(window->owner ? window->owner : window->parent)) {
                if (window->handle == window_) {
                    sheets.push_back(sheet);
                    break;
                }
                if (!window->owner && !window->parent) break;
            }
        }
    }
    for (HWND sheet : sheets) PostMessageW(sheet, WM_CLOSE, 0, 0);
}

bool ControlPanelHost::waitsForUser() const {
    auto& system = window::WindowSystem::current();
    std::lock_guard lock(system.mutex());
    // A refusal of the opening waits for the user's answer over the control panel.
    for (auto& [box, view] : system.messageBoxes())
        if (view.owner == window_) return true;
    for (auto& [sheet, state] : system.sheets()) {
        auto window = system.windows().find(sheet);
        if (!window || !window->visible() || state->active < 0) continue;
        for (auto owner = system.windows().find(window->owner); owner;
             owner = system.windows().find(owner->owner))
            if (owner->handle == window_) return true;
    }
    return false;
}

bool ControlPanelHost::openItem(std::size_t index, std::chrono::milliseconds within) {
    int started, returned;
    HWND window;
    {
        std::lock_guard lock(mutex_);
        if (!thread_ || finished_ || !started_ || index >= items_.size() || closing_) return false;
        // Snapshots taken before the message is posted: if 4 openings had started, the host has
        // taken this one up once the count reaches 5.
        started = opensStarted_;
        returned = opensReturned_;
        window = window_;
    }
    if (!PostMessageW(window, kOpenItem, index, 0)) return false;
    // One deadline covers both waits: if the start takes 4 of 10 seconds, 6 are left for the sheet
    // or the return.
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return opensStarted_ > started || finished_; }))
        return false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (opensReturned_ > returned) return true;
        if (finished_) return false;
        // Released during the look at the windows, so the host's thread can record a return in the
        // meantime.
        lock.unlock();
        const bool shows = waitsForUser();
        lock.lock();
        // A sheet or box counts only while a CPL_DBLCLK is still out.
        if (shows && openDepth_ > 0) return true;
        // A sheet coming up does not notify changed_, so the windows are looked at again every 2
        // milliseconds.
        changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
    return false;
}

bool ControlPanelHost::close(std::chrono::milliseconds within) {
    HWND window;
    {
        std::lock_guard lock(mutex_);
        if (!thread_ || finished_ || !started_) return false;
        window = window_;
    }
    if (!PostMessageW(window, kCloseControlPanel, 0, 0)) return false;
    std::unique_lock lock(mutex_);
    // On a timeout the posted message still stands and the host may end later; its process is then
    // ended by the next close of a reopened panel's predecessor, that is, by open().
    if (!changed_.wait_for(lock, within, [this] { return finished_; })) return false;
    endProcess(lock);
    return true;
}

// Needs the lock held and returns with it held, but releases it in between, because the end of
// run() takes the same mutex. State read before the call may have changed after it. Moving
// process_ out first makes a second call do nothing.
void ControlPanelHost::endProcess(std::unique_lock<std::mutex>& lock) {
    auto process = std::move(process_);
    lock.unlock();
    if (process) handheld_.get<kernel::Kernel>().processes().end(*process);
    lock.lock();
}

}  // namespace pelmora::emu::hosts
