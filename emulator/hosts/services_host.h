// The services host: at boot, once the device manager has started the built-in drivers, it
// loads the start-up service \Windows\pelmorasvc.dll and calls PMR_Init; at shutdown it calls
// PMR_Deinit with the context PMR_Init gave, then unloads the library.
#pragma once

#include <string>

#include "handheld/handheld.h"
#include "kernel/process.h"
#include "platform/base.h"

namespace pelmora::emu::hosts {

class ServicesHost : public Component {
public:
    static constexpr std::u16string_view serviceLibrary = u"\\Windows\\pelmorasvc.dll";

    explicit ServicesHost(Handheld& handheld) : handheld_(handheld) {}

    void powerOn() override;
    void powerOff() override;

    // A handheld told so boots without the service (tests of the bare platform).
    // Lasts while the handheld is open.
    void bootWithoutService() { startsService_ = false; }

    // Whether the service started in this power cycle, and the context its PMR_Init gave.
    bool serviceRunning() const { return module_ != nullptr; }
    DWORD serviceContext() const { return context_; }
    // The host's process in this power cycle; null while it does not run.
    std::shared_ptr<kernel::Process> process() const { return process_; }

private:
    void startService();

    Handheld& handheld_;
    bool startsService_ = true;
    std::shared_ptr<kernel::Process> process_;
    HMODULE module_ = nullptr;
    DWORD context_ = 0;
};

}  // namespace pelmora::emu::hosts
