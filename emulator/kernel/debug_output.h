// The handheld's debug output (NKDbgPrintfW): the exact text, no prefix added, to debug.log of
// the device root (started afresh at each boot, UTF-8), to an in-memory capture of the current
// power cycle, and to live watchers. Text written while the device is off belongs to the next
// power cycle: it is in the capture, and in debug.log once the device boots.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/handheld.h"

namespace pelmora::emu::kernel {

class DebugOutput : public Component {
public:
    using Watcher = std::function<void(std::u16string_view text)>;

    // Keeps a watcher until destroyed; once the destructor returns, the watcher is not called
    // again.
    class Watch {
    public:
        Watch() = default;
        Watch(std::weak_ptr<void> owner, std::function<void()> stop);
        Watch(Watch&&) noexcept = default;
        Watch& operator=(Watch&& other) noexcept;
        ~Watch();

    private:
        std::weak_ptr<void> owner_;
        std::function<void()> stop_;
    };

    explicit DebugOutput(Handheld& handheld);

    // Text as it arrives, in pieces that need not end lines.
    void write(std::u16string_view text);

    // The raw text of the current power cycle.
    std::u16string text() const;
    std::string textUtf8() const;
    // The same split into lines at "\n" (a "\r" before it is dropped); a last piece without a
    // line end is the last line.
    std::vector<std::string> lines() const;
    std::vector<std::u16string> u16Lines() const;

    // The watcher sees every piece as written, on the writing thread.
    Watch watch(Watcher watcher);

    void powerOn() override;
    void powerOff() override;

private:
    struct Watchers {
        std::recursive_mutex callMutex;  // held while watchers are called, and to remove one
        std::vector<std::pair<int, std::shared_ptr<Watcher>>> list;
        int lastId = 0;
    };

    Handheld& handheld_;
    mutable std::mutex mutex_;
    std::u16string text_;
    std::size_t endOfLastCycle_ = 0;  // where the text of the cycle that was shut down ends
    std::ofstream log_;
    std::shared_ptr<Watchers> watchers_;
};

// The debug output of the open handheld; throws NoHandheldError when none is open.
DebugOutput& debugOutput();

}  // namespace pelmora::emu::kernel
