// `pelmora install` and `pelmora uninstall`: the cabinet installer on the handheld.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>

#include "command.h"
#include "control_channel.h"
#include "handheld/handheld.h"
#include "hosts/cabinet_installer.h"
#include "script/session.h"
#include "window/snapshot.h"

namespace pelmora::cli {

namespace {

namespace fs = std::filesystem;

// The name under which the chosen library of texts stands in \Windows. The package carries those
// libraries as Strings_XXXX.dll, so this name has to be looked for separately.
constexpr const char* resourceLibrary = "Pelmora_Resources.dll";

// A file that is missing or cannot be opened gives an empty string, the same as an empty file;
// callers must treat empty as "nothing there".
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Four upper-case hexadecimal digits, padded with zeros: language 1031 is 0x0407 and gives
// "Strings_0407.dll". The result is compared with the package's file names, so the case and the
// padding matter.
std::string languageLibrary(std::uint32_t language) {
    char name[32];
    std::snprintf(name, sizeof name, "Strings_%04X.dll", unsigned(language));
    return name;
}

// Which of the package's libraries of texts the hooks put in place as the resource library (the
// hooks remove the others from \Windows, so the package's own copies tell).
std::optional<std::string> installedTexts(const fs::path& windows) {
    const std::string installed = readBytes(windows / resourceLibrary);
    // Without this check a missing resource library would equal any package file that cannot be
    // read, since both read as empty.
    if (installed.empty()) return std::nullopt;
    const fs::path package = emu::CabinetInstaller::defaultPackageFolder();
    // The bytes decide, not a record of the installation; if two libraries were identical, the
    // first in the package's list would be named.
    for (const auto& file : emu::CabinetInstaller::packageFiles())
        if (file.starts_with("Strings_") && readBytes(package / file) == installed) return file;
    return std::nullopt;
}

// One file is enough, so a package that is only partly there still counts as installed and can be
// removed. With the error code overload a path that cannot be examined counts as absent instead of
// throwing.
bool anythingInstalled(const fs::path& windows) {
    std::error_code ignored;
    for (const auto& file : emu::CabinetInstaller::packageFiles())
        if (fs::exists(windows / file, ignored)) return true;
    return fs::exists(windows / resourceLibrary, ignored);
}

// The handheld runs while the package goes in or out, as a cabinet is installed on a running
// device; its notice appears as "[caption] text".
template <class Work>
int onRunningHandheld(const GlobalOptions& global, Work work) {
    emu::Handheld handheld(global.rootFolder(), emu::RootUse::poweredOn);
    handheld.boot();
    emu::CabinetInstaller installer(handheld);
    int status = done;
    try {
        // Only InstallError is turned into a message here; other exceptions travel on to main,
        // which prints them as one line.
        status = work(handheld, installer);
    } catch (const emu::InstallError& error) {
        return fail(error.what());
    }
    // Reached whenever the work returns, also with a status other than done, so a failed report
    // still shuts the handheld down.
    handheld.shutdown();
    return status;
}

// What went in, by the library of texts the hooks put in place.
int reportInstalled(const fs::path& windows, std::optional<std::uint32_t> language, std::ostream& out,
                    std::ostream& err) {
    // The result is read back from the windows folder, so an installer that ended without an error
    // but left no known library there is still reported as a failure.
    const auto texts = installedTexts(windows);
    if (!texts) return fail(err, std::string("the installation put no library of texts in place as \\Windows\\") +
                                     resourceLibrary);
    out << "Installed the package with one library of texts: " << *texts << " as \\Windows\\"
        << resourceLibrary << ".\n";
    // A language without texts of its own is no failure: asked for 0x0407 with Strings_0409.dll in
    // place, the command adds this line and still returns done. Without a language there is
    // nothing to compare.
    if (language && languageLibrary(*language) != *texts) {
        char asked[16];
        std::snprintf(asked, sizeof asked, "0x%04X", unsigned(*language));
        out << "The package has no texts for language " << asked << "; it installs " << *texts << " instead.\n";
    }
    return done;
}

int install(emu::Handheld& handheld, emu::CabinetInstaller& installer,
            std::optional<std::uint32_t> language) {
    installer.install(language);
    return reportInstalled(handheld.root().windowsFolder(), language, std::cout, std::cerr);
}

// Having nothing to remove is a success, so running the command twice gives the same status. Used
// as the work of onRunningHandheld, which catches what the installer throws.
int uninstall(emu::Handheld& handheld, emu::CabinetInstaller& installer) {
    if (!anythingInstalled(handheld.root().windowsFolder())) {
        std::cout << "Nothing to uninstall: the package is not installed.\n";
        return done;
    }
    installer.uninstall();
    std::cout << "Uninstalled the package.\n";
    return done;
}

// A snapshot without message boxes gives an empty array, so callers can loop over the result
// without a check.
nlohmann::json waitingBoxes() {
    return emu::window::screenSnapshot().value("messageBoxes", nlohmann::json::array());
}

// On the handheld `run` holds, the hooks' notices wait for the person on its screen; the
// command says what they are: the boxes that came up while it ran, not those waiting before.
void reportWaitingNotices(const nlohmann::json& before, std::ostream& out) {
    // Boxes are told apart by handle, not by text, so a new notice is reported even when an older
    // one with the same words still waits.
    std::set<std::uint64_t> earlier;
    for (const auto& box : before) earlier.insert(box.value("handle", std::uint64_t{0}));
    for (const auto& box : waitingBoxes())
        if (!earlier.contains(box.value("handle", std::uint64_t{0})))
            out << "[" << box.value("caption", "") << "] " << box.value("text", "")
                << " (on the handheld's screen, waiting for an answer)\n";
}

// A step of the running handheld's session; false, having said why, when it did not hold.
bool stepHeld(emu::script::Session& session, const std::vector<std::string>& tokens, std::ostream& err) {
    const auto outcome = session.runStep(tokens);
    if (outcome.held) return true;
    fail(err, outcome.found);
    return false;
}

// The counterpart of install for a handheld that is already running: it works through session
// steps and writes to the streams it is given. The optional argument is the language in decimal,
// as the install command sends it; stoul reads base 10, so "1031" works but "0x407" would become
// 0.
int installOnRun(RunningHandheld& running, const ControlRequest& request, std::ostream& out, std::ostream& err) {
    auto& session = running.session();
    std::vector<std::string> step{"install"};
    std::optional<std::uint32_t> language;
    if (!request.arguments.empty()) {
        language = static_cast<std::uint32_t>(std::stoul(request.arguments.front()));
        step.insert(step.end(), {"--lang", request.arguments.front()});
    }
    // Must be taken before the step, or the notices the installation raises would count as old and
    // go unreported.
    const auto before = waitingBoxes();
    // The wait runs only if the installation held. stepHeld has already written the reason, so the
    // status alone is returned.
    if (!stepHeld(session, step, err) || !stepHeld(session, {"wait"}, err)) return cannotRun;
    // Kept rather than returned at once: the notices and the control panel's refresh are due even
    // when no library of texts was found.
    const int status = reportInstalled(session.handheld().root().windowsFolder(), language, out, err);
    reportWaitingNotices(before, out);
    running.refreshControlPanel();
    return status;
}

// Looks for the package first, so that with nothing installed no step runs and no notice comes up.
int uninstallOnRun(RunningHandheld& running, const ControlRequest&, std::ostream& out, std::ostream& err) {
    auto& session = running.session();
    if (!anythingInstalled(session.handheld().root().windowsFolder())) {
        out << "Nothing to uninstall: the package is not installed.\n";
        return done;
    }
    const auto before = waitingBoxes();
    if (!stepHeld(session, {"uninstall"}, err) || !stepHeld(session, {"wait"}, err)) return cannotRun;
    out << "Uninstalled the package.\n";
    reportWaitingNotices(before, out);
    running.refreshControlPanel();
    return done;
}

// The names must equal the first field of the ControlRequest that the commands below send.
RegisterControlCommand installOnRunning{"install", installOnRun};
RegisterControlCommand uninstallOnRunning{"uninstall", uninstallOnRun};

RegisterCommand installCommand{
    "install",
    "install the package into \\Windows: the applet, the service, the installer hooks, and one "
    "library of texts in the user-interface language, as \\Windows\\Pelmora_Resources.dll; "
    "on the running handheld when pelmora run holds it",
    [](CLI::App& command, const GlobalOptions& global) -> CommandBody {
        // Shared because the set-up function returns before the command line is parsed: the parser
        // writes the value later and the body reads it later still, so both need it alive.
        auto language = std::make_shared<std::optional<std::uint32_t>>();
        command
            .add_option("--lang", *language,
                        "user-interface language to install for, e.g. 0x407 or 1031 "
                        "(sets HKEY_CURRENT_USER\\MUI \"CurLang\")")
            ->check(CLI::Range(0u, 0xFFFFu));
        return [&global, language] {
            ControlRequest request{"install", {}, fs::current_path()};
            // Sent in decimal whatever way the user wrote it: 0x407 travels as "1031", which
            // installOnRun reads back.
            if (*language) request.arguments.push_back(std::to_string(**language));
            // A status means the running handheld dealt with the request, and the command ends
            // with it. Only without one does this process open the root itself.
            if (auto status = sendToRunningHandheld(global.rootFolder(), request, std::cout, std::cerr)) return *status;
            return onRunningHandheld(global, [&](emu::Handheld& handheld, emu::CabinetInstaller& installer) {
                return install(handheld, installer, *language);
            });
        };
    }};

RegisterCommand uninstallCommand{
    "uninstall",
    "remove the package from \\Windows; the bindings in the registry stay; on the running handheld "
    "when pelmora run holds it",
    [](CLI::App&, const GlobalOptions& global) -> CommandBody {
        // The same order as for install: ask the running handheld first, then open the root here.
        // `global` is captured by reference and read when the body runs, after parsing has filled
        // it.
        return [&global] {
            if (auto status = sendToRunningHandheld(global.rootFolder(), {"uninstall", {}, fs::current_path()},
                                                    std::cout, std::cerr))
                return *status;
            return onRunningHandheld(global, uninstall);
        };
    }};

}  // namespace

}  // namespace pelmora::cli
