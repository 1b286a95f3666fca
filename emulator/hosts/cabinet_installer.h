// The cabinet installer: puts the package's files into \Windows and calls the setup library's
// hooks; removal calls the uninstall hooks and takes the files away again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmora::emu {

class Handheld;

class InstallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CabinetInstaller {
public:
    // `packageFolder` holds the built libraries; by default the build's system folder.
    explicit CabinetInstaller(Handheld& handheld, std::filesystem::path packageFolder = {});

    // The files of the package, as they are named in \Windows.
    static const std::vector<std::string>& packageFiles();
    // $PELMORA_PACKAGE_DIR, else the folder the build puts the system libraries in.
    static std::filesystem::path defaultPackageFolder();

    // Copies every package file into Windows/ (replacing what is there), sets
    // HKEY_CURRENT_USER\MUI "CurLang" when `language` is given, then calls Install_Init and
    // Install_Exit. Throws InstallError naming what failed before the hooks could run.
    void install(std::optional<std::uint32_t> language = std::nullopt);
    // The two halves of install(), for a caller that runs the hooks on a thread of its own.
    void copyPackage(std::optional<std::uint32_t> language);
    void runInstallHooks();

    // Calls Uninstall_Init, removes the package's files, then calls Uninstall_Exit.
    void uninstall();

private:
    Handheld& handheld_;
    std::filesystem::path packageFolder_;
};

}  // namespace pelmora::emu
