/*
 * Installs the package into a handheld's \Windows folder and runs the setup library's hooks inside
 * an emulated process of their own. The files must be copied before the hooks run, because the
 * library that holds the hooks is loaded from \Windows. Scoped objects hold the process and the
 * library, and the order of their declaration decides the order of teardown. Failures surface as
 * InstallError, except for files that cannot be removed during uninstall, which are passed over.
 */
#include "cabinet_installer.h"

#include <cstdlib>
#include <system_error>

#include "handheld/handheld.h"
#include "kernel/kernel.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/setup.h"
#include "registry/registry_key.h"

namespace pelmora::emu {

namespace {

// A path on the device, not on the host: the copy in \Windows is loaded, not the one in the
// package folder.
constexpr char16_t setupLibrary[] = u"\\Windows\\pelmorasetup.dll";
constexpr char16_t installFolder[] = u"\\Windows";

// The setup library, loaded for the length of one installation or removal.
class LoadedSetupLibrary {
public:
    LoadedSetupLibrary() : module_(LoadLibraryW(setupLibrary)) {
        if (!module_)
            throw InstallError("the setup library pelmorasetup.dll does not load (error " +
                               std::to_string(GetLastError()) + ")");
    }
    // Pointers from hook() are valid only until here, so they are called while the object lives.
    ~LoadedSetupLibrary() { FreeLibrary(module_); }
    LoadedSetupLibrary(const LoadedSetupLibrary&) = delete;
    LoadedSetupLibrary& operator=(const LoadedSetupLibrary&) = delete;

    // The cast is unchecked: Function has to match the signature of the named export.
    template <class Function>
    Function hook(const char16_t* name) const {
        auto address = GetProcAddressW(module_, name);
        if (!address)
            throw InstallError("the setup library has no " +
                               std::string(name, name + std::char_traits<char16_t>::length(name)));
        return reinterpret_cast<Function>(address);
    }

private:
    HMODULE module_;
};

// Creates the MUI key if it is missing, so this also works on a registry that has never had a
// language set.
void setLanguage(std::uint32_t language) {
    registry::RegistryKey key;
    if (key.create(HKEY_CURRENT_USER, u"MUI") != ERROR_SUCCESS)
        throw InstallError("cannot open HKEY_CURRENT_USER\\MUI");
    if (key.setDword(u"CurLang", language) != ERROR_SUCCESS)
        throw InstallError("cannot set the user-interface language");
}

// The installer runs as a process of its own for the length of the hooks.
class InstallerProcess {
public:
    explicit InstallerProcess(Handheld& handheld)
        : processes_(handheld.get<kernel::Kernel>().processes()),
          process_(processes_.create(u"wceload.exe")),
          scope_(process_) {}
    // The body runs before the members are destroyed, so the process is ended while scope_ is
    // still in place.
    ~InstallerProcess() { processes_.end(*process_); }
    InstallerProcess(const InstallerProcess&) = delete;
    InstallerProcess& operator=(const InstallerProcess&) = delete;

private:
    // Members are initialised in this order, and each one uses the one before it, so they must not
    // be rearranged.
    kernel::Processes& processes_;
    std::shared_ptr<kernel::Process> process_;
    kernel::ProcessScope scope_;
};

}  // namespace

CabinetInstaller::CabinetInstaller(Handheld& handheld, std::filesystem::path packageFolder)
    : handheld_(handheld),
      packageFolder_(packageFolder.empty() ? defaultPackageFolder() : std::move(packageFolder)) {}

// Shared by copying and removal, so a file added here is handled by both. It has to include
// pelmorasetup.dll, which the hooks come from.
const std::vector<std::string>& CabinetInstaller::packageFiles() {
    static const std::vector<std::string> files = {
        "pelmoracpl.cpl",   "pelmorasvc.dll",   "pelmorasetup.dll", "Strings_0404.dll",
        "Strings_0407.dll", "Strings_040C.dll", "Strings_0415.dll", "Strings_041D.dll",
        "Strings_0804.dll", "Strings_0C0A.dll", "Strings_0409.dll",
    };
    return files;
}

std::filesystem::path CabinetInstaller::defaultPackageFolder() {
    // A variable that is set but empty counts as not set.
    if (const char* folder = std::getenv("PELMORA_PACKAGE_DIR"); folder && *folder) return folder;
    return PELMORA_SYSTEM_BUILD_DIR;
}

void CabinetInstaller::install(std::optional<std::uint32_t> language) {
    copyPackage(language);
    runInstallHooks();
}

void CabinetInstaller::copyPackage(std::optional<std::uint32_t> language) {
    namespace fs = std::filesystem;
    const fs::path windows = handheld_.root().windowsFolder();
    // Every file is checked before any is copied, so a broken package changes nothing.
    for (const auto& file : packageFiles())
        if (!fs::is_regular_file(packageFolder_ / file))
            throw InstallError("the package lacks " + file + " (looked in " +
                               packageFolder_.string() + ")");
    for (const auto& file : packageFiles()) {
        // Written beside and renamed over the old file: a library that is loaded (the running
        // service) keeps the image it was loaded from instead of having it rewritten in place.
        std::error_code error;
        // In the same folder as the final file, so the rename stays within one file system and
        // replaces the old file in one step.
        const fs::path temporary = windows / (file + ".new");
        fs::copy_file(packageFolder_ / file, temporary, fs::copy_options::overwrite_existing,
                      error);
        if (!error) fs::rename(temporary, windows / file, error);
        if (error) {
            // A separate error code, so that the cleanup does not overwrite the cause reported
            // below.
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        if (error) throw InstallError("cannot copy " + file + ": " + error.message());
    }
    if (language) setLanguage(*language);
}

void CabinetInstaller::runInstallHooks() {
    // Declared before the library, so the library is freed while the installer process still
    // exists.
    InstallerProcess process(handheld_);
    LoadedSetupLibrary setup;
    setup.hook<PFN_INSTALL_INIT>(u"Install_Init")(nullptr, TRUE, FALSE, installFolder);
    // The zeros are the counts of folders, files, registry keys, values and shortcuts that failed,
    // so the hook is told that nothing did.
    setup.hook<PFN_INSTALL_EXIT>(u"Install_Exit")(nullptr, installFolder, 0, 0, 0, 0, 0);
}

void CabinetInstaller::uninstall() {
    namespace fs = std::filesystem;
    InstallerProcess process(handheld_);
    // Stays loaded while the loop deletes its own file from \Windows, because Uninstall_Exit is
    // still to be called from it.
    LoadedSetupLibrary setup;
    setup.hook<PFN_UNINSTALL_INIT>(u"Uninstall_Init")(nullptr, installFolder);
    for (const auto& file : packageFiles()) {
        std::error_code ignored;  // a file the installation already removed is no error
        fs::remove(handheld_.root().windowsFolder() / file, ignored);
    }
    setup.hook<PFN_UNINSTALL_EXIT>(u"Uninstall_Exit")(nullptr);
}

}  // namespace pelmora::emu
