// The control-panel host: a process of the handheld with one user-interface thread. It loads
// the applet library \Windows\pelmoracpl.cpl (whose entry routine runs on load), calls
// CPlApplet with CPL_INIT, CPL_GETCOUNT, then CPL_NEWINQUIRE and CPL_IDNAME for each item, and
// shows the control panel with those items. Opening an item sends CPL_DBLCLK on the host's
// thread; closing the control panel sends CPL_STOP for each item and CPL_EXIT, then unloads the
// library. CPL_DBLCLK and CPL_STOP carry the item's index and the lData its NEWCPLINFO gave.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "handheld/handheld.h"
#include "platform/window.h"

namespace pelmora::emu::kernel {
class EmulatedThread;
class Process;
}

namespace pelmora::emu::hosts {

// One item as the applet described it.
struct ControlPanelItem {
    std::u16string name;
    std::u16string description;
    HICON icon = nullptr;
    // What CPL_IDNAME wrote (empty when the applet wrote nothing).
    std::u16string idName;
    // The item's lData, handed back with CPL_DBLCLK and CPL_STOP.
    LONG_PTR data = 0;
};

// Why the control panel could not open.
struct ControlPanelError {
    std::string what;
};

class ControlPanelHost : public Component {
public:
    static constexpr std::u16string_view appletLibrary = u"\\Windows\\pelmoracpl.cpl";
    static constexpr char16_t windowClass[] = u"ControlPanel";

    explicit ControlPanelHost(Handheld& handheld) : handheld_(handheld) {}
    ~ControlPanelHost() override;

    void powerOff() override;

    // Starts the host and waits until it shows its items. Nothing when it already runs. The
    // error says why it did not start (no library, no CPlApplet, CPL_INIT refused).
    std::optional<ControlPanelError> open();
    bool isOpen() const;
    std::vector<ControlPanelItem> items() const;
    // The host's window; null while it does not run.
    HWND window() const;

    // The user opens item `index`: returns once a property sheet of the host shows, a message
    // box over the control panel waits for the user, or the CPL_DBLCLK call has returned; false
    // when there is no such item or none of these came in time.
    bool openItem(std::size_t index, std::chrono::milliseconds within = std::chrono::seconds(10));
    // What the last CPL_DBLCLK returned, once it has returned.
    std::optional<LONG> lastOpenResult() const;
    // A CPL_DBLCLK has not returned yet: the applet's sheet runs inside it.
    bool openRunning() const;

    // Closes the control panel: a sheet still open is closed first, then CPL_STOP, CPL_EXIT and
    // the unload. Returns once the host's thread has ended; false when it did not run.
    bool close(std::chrono::milliseconds within = std::chrono::seconds(10));

    // Internal: the host window's procedure reaches its host through these.
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    DWORD run();
    void closeSheets();
    bool waitsForUser() const;
    void endProcess(std::unique_lock<std::mutex>& lock);

    Handheld& handheld_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<kernel::EmulatedThread> thread_;
    std::shared_ptr<kernel::Process> process_;
    HWND window_ = nullptr;
    HMODULE library_ = nullptr;
    void* entry_ = nullptr;
    std::vector<ControlPanelItem> items_;
    std::optional<ControlPanelError> startError_;
    bool started_ = false;   // the items are known, or the start failed
    bool finished_ = false;  // the host's thread is done
    int opensStarted_ = 0;
    int opensReturned_ = 0;
    int openDepth_ = 0;  // CPL_DBLCLK calls not returned yet; a second opening nests in the first
    bool closing_ = false;
    std::optional<LONG> lastOpenResult_;
};

}  // namespace pelmora::emu::hosts
