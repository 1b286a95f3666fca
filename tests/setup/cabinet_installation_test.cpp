// The setup library's hooks, run by the cabinet installer on a running handheld.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/hosts/cabinet_installer.h"
#include "emulator/kernel/kernel.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/setup.h"
#include "support/temp_handheld.h"
#include "emulator/window/message_box.h"
#include "emulator/window/window_system.h"

namespace {

namespace fs = std::filesystem;
using pelmora::emu::CabinetInstaller;
using pelmora::emu::window::MessageBoxView;

// Answers every box at once with its default button and keeps what it showed.
class RecordingPresenter : public pelmora::emu::window::MessageBoxPresenter {
public:
    // Answering at once lets the installation finish without a user. The lock covers a box shown
    // from another thread; the tests read shown only between installations.
    std::optional<int> present(const MessageBoxView& box) override {
        std::lock_guard lock(mutex);
        shown.push_back(box);
        return box.defaultButton;
    }
    std::mutex mutex;
    std::vector<MessageBoxView> shown;
};

// A file that cannot be opened reads as empty, so two missing files would compare equal. The
// braces still pick the range constructor, because the iterators do not convert to char.
std::vector<char> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loaded as a data file, the library runs no code. The text is copied into the buffer before the
// library goes; an unknown id leaves it empty, and a missing library gives a marker that matches
// no notice.
std::u16string stringOf(const char16_t* library, UINT id) {
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return u"<no library>";
    WCHAR text[256] = {};
    LoadStringW(module, id, text, 256);
    FreeLibrary(module);
    return text;
}

class CabinetInstallation : public ::testing::Test {
protected:
    void SetUp() override {
        device.handheld().get<pelmora::emu::window::WindowSystem>().setPresenter(presenter);
    }

    fs::path windows() { return device.handheld().root().windowsFolder(); }
    // rfind with position 0 can match only at the start, so this is a prefix test. A finished
    // installation leaves none of these files in \Windows, a failed copy leaves all eight.
    std::vector<std::string> languageLibrariesLeft() {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(windows()))
            if (entry.path().filename().string().rfind("Strings_", 0) == 0)
                left.push_back(entry.path().filename().string());
        return left;
    }
    // Creates MUI when it is missing, so it also works after a test has deleted the key. Type and
    // size are free so that a malformed value can be written.
    void setCurLang(const BYTE* data, DWORD bytes, DWORD type = REG_DWORD) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"MUI", 0, nullptr, 0, 0, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"CurLang", 0, type, data, bytes), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The order matters: installer is built from the handheld, so device must be declared first,
    // and it is then destroyed last.
    pelmora::testing::TempHandheld device;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    CabinetInstaller installer{device.handheld()};
};

// The library name carries the language number in four hex digits: 1031 is 0x0407 and 3082 is
// 0x0C0A. 1041 is 0x0411, for which there is no library.
struct LanguageCase {
    std::uint32_t curLang;
    const char* library;
};

TEST_F(CabinetInstallation, EachLanguageGetsItsOwnLibraryAndNotice) {
    const LanguageCase cases[] = {
        {1028, "Strings_0404.dll"}, {1031, "Strings_0407.dll"}, {1036, "Strings_040C.dll"},
        {1045, "Strings_0415.dll"}, {1053, "Strings_041D.dll"}, {2052, "Strings_0804.dll"},
        {3082, "Strings_0C0A.dll"}, {1033, "Strings_0409.dll"},
        // Languages the package has no texts for get the US English ones.
        {1041, "Strings_0409.dll"}, {0, "Strings_0409.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.curLang));
        // The cases install over one another on the same handheld; clearing here makes the count
        // of one below this installation's own.
        presenter->shown.clear();
        installer.install(c.curLang);

        const fs::path installed = windows() / "Pelmora_Resources.dll";
        ASSERT_TRUE(fs::exists(installed));
        EXPECT_EQ(bytesOf(installed), bytesOf(CabinetInstaller::defaultPackageFolder() / c.library))
            << "not a copy of " << c.library;
        EXPECT_TRUE(languageLibrariesLeft().empty());

        HMODULE resources = LoadLibraryExW(u"Pelmora_Resources.dll", nullptr,
                                           LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(resources, nullptr);
        // Each language's library must bring the menu as well as the strings.
        EXPECT_NE(FindResourceW(resources, MAKEINTRESOURCEW(3037), RT_MENU), nullptr);
        WCHAR notice[256] = {};
        WCHAR caption[128] = {};
        LoadStringW(resources, 3041, notice, 256);
        LoadStringW(resources, 3040, caption, 128);
        FreeLibrary(resources);

        ASSERT_EQ(presenter->shown.size(), 1u);
        const MessageBoxView& box = presenter->shown[0];
        EXPECT_EQ(box.text, std::u16string(notice));
        EXPECT_EQ(box.caption, std::u16string(caption));
        // If the notice were missing from the library, the zeroed buffer and the box text could
        // both be empty and equal; this check rules that out.
        EXPECT_FALSE(box.text.empty());
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.type, UINT(MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND));
    }
}

TEST_F(CabinetInstallation, UnreadableLanguageGivesUsEnglish) {
    // No MUI key at all.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"MUI"), ERROR_SUCCESS);
    installer.install();
    EXPECT_EQ(bytesOf(windows() / "Pelmora_Resources.dll"),
              bytesOf(CabinetInstaller::defaultPackageFolder() / "Strings_0409.dll"));

    // A value of the wrong size is not a language.
    const BYTE twoBytes[2] = {0x07, 0x04};
    setCurLang(twoBytes, sizeof(twoBytes), REG_BINARY);
    installer.install();
    EXPECT_EQ(bytesOf(windows() / "Pelmora_Resources.dll"),
              bytesOf(CabinetInstaller::defaultPackageFolder() / "Strings_0409.dll"));
}

TEST_F(CabinetInstallation, SecondInstallationReplacesTheFirst) {
    installer.install(1031);
    installer.install(1036);
    EXPECT_EQ(bytesOf(windows() / "Pelmora_Resources.dll"),
              bytesOf(CabinetInstaller::defaultPackageFolder() / "Strings_040C.dll"));
    // Both notices were recorded; the last must be the text of the library now in place, not of
    // the one it replaced.
    EXPECT_EQ(stringOf(u"Pelmora_Resources.dll", 3041), presenter->shown.back().text);
}

TEST_F(CabinetInstallation, RemovalDeletesTheLibraryAndKeepsTheBindings) {
    installer.install(1031);
    // The restore pass at boot is over: it would remove the binding while it is being made.
    ASSERT_TRUE(device.handheld().get<pelmora::emu::kernel::Kernel>().waitUntilIdle(
        std::chrono::seconds(5)));
    HKEY binding;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)", 0, nullptr, 0,
                              0, nullptr, &binding, nullptr),
              ERROR_SUCCESS);
    const char16_t port[] = u"COM6";
    // sizeof counts the terminator, which belongs to REG_SZ data: five characters of two bytes
    // make 10 bytes.
    ASSERT_EQ(RegSetValueExW(binding, u"Port", 0, REG_SZ, (const BYTE*)port, sizeof(port)),
              ERROR_SUCCESS);
    RegCloseKey(binding);
    // A file of the user's own in \Windows is not the package's.
    std::ofstream(windows() / "notes.txt") << "mine";

    installer.uninstall();

    // Checked by its own name, because the package brings it only under the Strings_ names.
    EXPECT_FALSE(fs::exists(windows() / "Pelmora_Resources.dll"));
    for (const auto& file : CabinetInstaller::packageFiles())
        EXPECT_FALSE(fs::exists(windows() / file)) << file;
    EXPECT_TRUE(fs::exists(windows() / "notes.txt"));
    HKEY kept;
    // RegOpenKeyExW never creates a key, so success means that the binding survived the removal.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            u"ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)", 0, 0, &kept),
              ERROR_SUCCESS);
    RegCloseKey(kept);
}

TEST_F(CabinetInstallation, FailedCopyLeavesTheLanguageLibrariesForTheNextTry) {
    // A folder where the library should go makes the copy fail.
    fs::remove(windows() / "Pelmora_Resources.dll");
    // The file had to go first, because a directory cannot be created under a name that a file
    // holds.
    fs::create_directory(windows() / "Pelmora_Resources.dll");
    installer.install(1031);
    EXPECT_EQ(languageLibrariesLeft().size(), 8u);
    EXPECT_TRUE(presenter->shown.empty()) << "no library, so no notice";

    // fs::remove takes a directory only when it is empty, so this also relies on the failed copy
    // having put nothing in it.
    fs::remove(windows() / "Pelmora_Resources.dll");
    installer.install(1031);
    EXPECT_EQ(bytesOf(windows() / "Pelmora_Resources.dll"),
              bytesOf(CabinetInstaller::defaultPackageFolder() / "Strings_0407.dll"));
    EXPECT_TRUE(languageLibrariesLeft().empty());
    // shown was not cleared, so one box over both tries means that only the second gave a notice.
    EXPECT_EQ(presenter->shown.size(), 1u);
}

TEST_F(CabinetInstallation, NewHandheldComesInstalledInItsFactoryLanguage) {
    // No install() is called here: what the fixture's handheld holds from the start must already
    // look like a finished US English installation.
    EXPECT_EQ(bytesOf(windows() / "Pelmora_Resources.dll"),
              bytesOf(CabinetInstaller::defaultPackageFolder() / "Strings_0409.dll"));
    for (const auto& file : {"pelmoracpl.cpl", "pelmorasvc.dll", "pelmorasetup.dll"})
        EXPECT_TRUE(fs::exists(windows() / file)) << file;
    EXPECT_TRUE(languageLibrariesLeft().empty());
}

TEST_F(CabinetInstallation, HooksAnswerContinueAndDone) {
    installer.install();
    HMODULE setup = LoadLibraryW(u"\\Windows\\pelmorasetup.dll");
    ASSERT_NE(setup, nullptr);
    auto init = reinterpret_cast<PFN_INSTALL_INIT>(GetProcAddressW(setup, u"Install_Init"));
    auto uninstallInit =
        reinterpret_cast<PFN_UNINSTALL_INIT>(GetProcAddressW(setup, u"Uninstall_Init"));
    auto uninstallExit =
        reinterpret_cast<PFN_UNINSTALL_EXIT>(GetProcAddressW(setup, u"Uninstall_Exit"));
    ASSERT_TRUE(init && uninstallInit && uninstallExit);
    // The TRUE says that the package is installed already, and the answer is still to go on. No
    // parent window is passed, so the hooks must answer without one.
    EXPECT_EQ(init(nullptr, FALSE, TRUE, u"\\Windows"), codeINSTALL_INIT_CONTINUE);
    EXPECT_EQ(uninstallInit(nullptr, u"\\Windows"), codeUNINSTALL_INIT_CONTINUE);
    // Removal with nothing to remove is still done.
    EXPECT_EQ(uninstallExit(nullptr), codeUNINSTALL_EXIT_DONE);
    // The first call has left nothing for this one to remove, and the answer must be the same.
    EXPECT_EQ(uninstallExit(nullptr), codeUNINSTALL_EXIT_DONE);
    FreeLibrary(setup);
}

TEST_F(CabinetInstallation, BrokenPackageChangesNothing) {
    fs::path package = device.folder().parent_path() / "package";
    fs::create_directories(package);
    // The library left out is not Strings_0407.dll, the one that 1031 needs, so the installer must
    // check the package as a whole and not just the chosen language.
    for (const auto& file : CabinetInstaller::packageFiles())
        if (file != "Strings_0415.dll")
            fs::copy_file(CabinetInstaller::defaultPackageFolder() / file, package / file);
    const auto before = bytesOf(windows() / "Pelmora_Resources.dll");
    CabinetInstaller broken(device.handheld(), package);
    EXPECT_THROW(broken.install(1031), pelmora::emu::InstallError);
    EXPECT_EQ(bytesOf(windows() / "Pelmora_Resources.dll"), before);
    EXPECT_TRUE(languageLibrariesLeft().empty());
    EXPECT_TRUE(presenter->shown.empty());
}

}  // namespace
