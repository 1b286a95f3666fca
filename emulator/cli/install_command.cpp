// `pelmora install` and `pelmora uninstall`: the cabinet installer on the handheld.
#include <iostream>
#include <optional>

#include "command.h"
#include "core/handheld.h"
#include "hosts/cabinet_installer.h"

namespace pelmora::cli {

namespace {

// The handheld runs while the package goes in or out, as a cabinet is installed on a running
// device; its notice appears as "[caption] text".
template <class Work>
int onRunningHandheld(const GlobalOptions& global, Work work) {
    emu::Handheld handheld(global.rootFolder());
    handheld.boot();
    emu::CabinetInstaller installer(handheld);
    try {
        work(installer);
    } catch (const emu::InstallError& error) {
        return fail(error.what());
    }
    handheld.shutdown();
    return 0;
}

RegisterCommand install{
    "install",
    "install the package (the three libraries and the eight language libraries) into \\Windows",
    [](CLI::App& command, const GlobalOptions& global) -> CommandBody {
        auto language = std::make_shared<std::optional<std::uint32_t>>();
        command
            .add_option("--lang", *language,
                        "user-interface language to install for, e.g. 0x407 or 1031 "
                        "(sets HKEY_CURRENT_USER\\MUI \"CurLang\")")
            ->check(CLI::Range(0u, 0xFFFFu));
        return [&global, language] {
            return onRunningHandheld(global, [&](emu::CabinetInstaller& installer) {
                installer.install(*language);
            });
        };
    }};

RegisterCommand uninstall{
    "uninstall", "remove the package from \\Windows; the bindings in the registry stay",
    [](CLI::App&, const GlobalOptions& global) -> CommandBody {
        return [&global] {
            return onRunningHandheld(
                global, [](emu::CabinetInstaller& installer) { installer.uninstall(); });
        };
    }};

}  // namespace

}  // namespace pelmora::cli
