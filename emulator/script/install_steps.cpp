// install [--lang ID] and uninstall: the cabinet installer on the running handheld. The hooks
// run on a thread of the handheld, so that the closing notice waits for the user like any other
// message box; `wait` lets them finish.
#include <iostream>
#include <optional>

#include "hosts/cabinet_installer.h"
#include "kernel/threads.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

// Returns nothing when no language is given, leaving the choice to copyPackage. Also registered as
// the step's check, where only its exceptions matter.
std::optional<std::uint32_t> language(const Arguments& arguments) {
    if (arguments.empty()) return std::nullopt;
    if (arguments.size() != 2 || arguments[0] != "--lang")
        throw ScriptError("expected install [--lang ID]");
    const std::string& text = arguments[1];
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        // Base 0 reads the prefix: 0x407 and 1031 are the same value, and a leading 0 means octal,
        // so 010 is 8.
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // Text left over after the number is refused: "1031x" uses 4 of its 5 characters. The value
    // must fit 16 bits.
    if (used != text.size() || value > 0xFFFF)
        throw ScriptError("the language must be a number such as 0x407 or 1031");
    return static_cast<std::uint32_t>(value);
}

template <class Hooks>
void runOnHandheldThread(Session& session, Hooks hooks) {
    // The thread outlives this call, so it takes a copy of the hooks and a reference to the
    // handheld itself, which must last until the thread ends. InstallError is caught inside, since
    // the step has already returned; it shows only on stderr and as exit code 1.
    session.handheld().get<kernel::Threads>().start([&handheld = session.handheld(), hooks]() {
        try {
            CabinetInstaller installer(handheld);
            hooks(installer);
        } catch (const InstallError& error) {
            std::cerr << "pelmora: " << error.what() << "\n";
            return DWORD(1);
        }
        return DWORD(0);
    });
}

// Files are copied before the step returns, so a copying error fails it. The hooks start only
// after that, and ok does not mean they have finished or succeeded.
StepOutcome install(Session& session, const Arguments& arguments) {
    if (!session.handheld().running()) return StepOutcome::failed("a running handheld", "it is off");
    try {
        CabinetInstaller(session.handheld()).copyPackage(language(arguments));
    } catch (const InstallError& error) {
        return StepOutcome::failed("the package installed", error.what());
    }
    runOnHandheldThread(session, [](CabinetInstaller& installer) { installer.runInstallHooks(); });
    return StepOutcome::ok();
}

// The whole removal runs on the thread: ok means only that it was started.
StepOutcome uninstall(Session& session, const Arguments&) {
    if (!session.handheld().running()) return StepOutcome::failed("a running handheld", "it is off");
    runOnHandheldThread(session, [](CabinetInstaller& installer) { installer.uninstall(); });
    return StepOutcome::ok();
}

RegisterStep installStep{{"install", 0, 2, "install [--lang ID]", {},
                          [](const Arguments& arguments) { language(arguments); }, install}};
RegisterStep uninstallStep{{"uninstall", 0, 0, "uninstall", {}, {}, uninstall}};

}  // namespace

}  // namespace pelmora::emu::script
