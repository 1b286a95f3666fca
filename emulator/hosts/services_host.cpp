/*
 * Runs the start-up service in a process of its own for one power cycle. powerOn() creates the
 * process and has startService() load the library and call its PMR_Init; powerOff() undoes this in
 * reverse. module_ links the two: it is set only after PMR_Init succeeded, so it decides whether
 * there is anything to shut down.
 */
#include "services_host.h"

#include "kernel/debug_output.h"
#include "kernel/kernel.h"
#include "kernel/modules.h"
#include "kernel/platform_call.h"
#include "text/utf.h"

namespace pelmora::emu::hosts {

namespace {
RegisterComponent<ServicesHost> registration{boot_order::services};

using InitEntry = DWORD (*)(DWORD);
using DeinitEntry = BOOL (*)(DWORD);

// Goes through void (*)() as exportOf() does, a function type that converts to others without a
// compiler warning.
template <class Entry>
Entry entryPoint(FARPROC address) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(address));
}

void report(const std::string& line) {
    kernel::debugOutput().write(fromUtf8("Services: " + line + "\r\n"));
}
}  // namespace

void ServicesHost::powerOn() {
    if (!startsService_) return;
    // The service and the threads it starts run in the host's process.
    process_ = handheld_.get<kernel::Kernel>().processes().create(u"services.exe");
    kernel::ProcessScope scope(process_);
    // A missing library or entry point is reported and the boot goes on without the service.
    try {
        startService();
    } catch (const kernel::PlatformError& error) {
        report(toUtf8(serviceLibrary) + " not started: error " + std::to_string(error.code()));
    }
}

void ServicesHost::startService() {
    auto& modules = handheld_.get<kernel::Modules>();
    HMODULE module = modules.load(serviceLibrary, false);
    InitEntry init = nullptr;
    try {
        init = entryPoint<InitEntry>(modules.procedure(module, u"PMR_Init"));
    } catch (...) {
        // Without a PMR_Init the library is of no use, so the load is undone before the error
        // travels on to powerOn().
        modules.free(module);
        throw;
    }
    const DWORD context = init(0);
    if (context == 0) {
        // A service whose PMR_Init fails is unloaded at once, without PMR_Deinit.
        report(toUtf8(serviceLibrary) + ": PMR_Init failed");
        modules.free(module);
        return;
    }
    module_ = module;
    context_ = context;
}

void ServicesHost::powerOff() {
    std::shared_ptr<kernel::Process> process = std::move(process_);
    if (!module_) return;
    kernel::ProcessScope scope(process);
    auto& modules = handheld_.get<kernel::Modules>();
    try {
        auto deinit = entryPoint<DeinitEntry>(modules.procedure(module_, u"PMR_Deinit"));
        deinit(context_);
    } catch (const kernel::PlatformError&) {
        // A service without PMR_Deinit is unloaded all the same.
    }
    modules.free(module_);
    module_ = nullptr;
    context_ = 0;
    // Comes last, since PMR_Deinit and the unload still run in this process's scope.
    handheld_.get<kernel::Kernel>().processes().end(*process);
}

}  // namespace pelmora::emu::hosts
