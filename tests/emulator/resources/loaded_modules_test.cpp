// Resources of modules the kernel loads: PE libraries as data files, and our own libraries
// with the resources they carry, from \Windows of the device.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/kernel.h"
#include "platform/resources.h"
#include "resource_fixtures.h"
#include "support/temp_handheld.h"

namespace pelmora::testing {
namespace {

// Each test gets a new device folder, so the names installed by one test cannot clash with
// another's; copy_file fails if the target already exists.
class LoadedModules : public ::testing::Test {
protected:
    // Puts a fixture into the device's Windows folder under the name the test loads it by. It has
    // to run before the load, which gives only the bare file name.
    void install(const char* from, const char* name) {
        std::filesystem::copy_file(from, handheld_.folder() / "Windows" / name);
    }
    TempHandheld handheld_;
};

TEST_F(LoadedModules, PeLibraryAsDataFileUntilFreed) {
    install(fixturePe, "Strings_0409.dll");
    HMODULE module = LoadLibraryExW(u"Strings_0409.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    WCHAR buffer[32];
    // The result counts the characters without the terminator: Fehler has 6.
    EXPECT_EQ(LoadStringW(module, 3004, buffer, 32), 6);
    EXPECT_EQ(std::u16string(buffer), u"Fehler");
    HRSRC menu = FindResourceW(module, MAKEINTRESOURCEW(3037), RT_MENU);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(LockResource(LoadResource(module, menu)), nullptr);
    EXPECT_GT(SizeofResource(module, menu), 0u);
    EXPECT_EQ(GetProcAddressW(module, u"DllMain"), nullptr) << "a data file has no code";

    ASSERT_TRUE(FreeLibrary(module));
    SetLastError(0);
    // The marker shows that a failed LoadStringW still writes to the buffer: the x must be
    // replaced by a terminator.
    buffer[0] = u'x';
    EXPECT_EQ(LoadStringW(module, 3004, buffer, 32), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(LoadedModules, DamagedPeLibraryDoesNotLoad) {
    auto bytes = fileBytes(fixturePe);
    const PeLayout layout(bytes);
    // Keeps the headers but only 40 bytes of the resource directory: its 16-byte header and three
    // 8-byte entries, while the fixture's root lists six types.
    bytes.resize(layout.resourceFileOffset + 40);
    writeFile((handheld_.folder() / "Windows" / "Cut.dll").string(), bytes);
    SetLastError(0);
    // The damage is reported when the library is loaded. The caller gets no module, rather than
    // one whose resources fail later.
    EXPECT_EQ(LoadLibraryExW(u"Cut.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
}

TEST_F(LoadedModules, OwnLibraryCarriesItsResourcesUntilFreed) {
    install(fixtureEmbedded, "fixturecpl.cpl");
    // Loaded as code, without the data file flag, yet its resources are reached through the same
    // functions as those of a PE file.
    HMODULE module = LoadLibraryW(u"fixturecpl.cpl");
    ASSERT_NE(module, nullptr);
    HRSRC dialog = FindResourceW(module, MAKEINTRESOURCEW(110), RT_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(LoadResource(module, dialog), nullptr);
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(109));
    EXPECT_NE(icon, nullptr);
    // The icon is kept for each module here as well, so the second load gives the same handle.
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(109)), icon);

    ASSERT_TRUE(FreeLibrary(module));
    SetLastError(0);
    // Freeing the library drops its resources too, so the old handle is refused as invalid instead
    // of finding stale entries.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(110), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Loaded again it has a new handle with the same resources.
    HMODULE again = LoadLibraryW(u"fixturecpl.cpl");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(FindResourceW(again, MAKEINTRESOURCEW(110), RT_DIALOG), nullptr);
    EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(LoadedModules, OwnLibraryWithoutResources) {
    install(fixtureBare, "bare.dll");
    HMODULE module = LoadLibraryW(u"bare.dll");
    ASSERT_NE(module, nullptr);
    SetLastError(0);
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(110), RT_DIALOG), nullptr);
    // The module itself is valid, so the error says that it has no resource data.
    // ERROR_INVALID_HANDLE is kept for handles that name no loaded module.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
}  // namespace pelmora::testing
