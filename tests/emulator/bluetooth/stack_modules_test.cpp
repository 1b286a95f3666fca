// btdrt.dll, bthutil.dll and ws2.dll as the system finds them: loaded by name, functions by
// name (bthutil by ordinal), each module able to go missing.
#include <gtest/gtest.h>

#include "emulator/kernel/modules.h"
#include "platform/bthutil.h"
#include "platform/btdrt.h"
#include "platform/kernel.h"
#include "platform/winsock.h"
#include "support/temp_handheld.h"

namespace {

using pelmora::emu::kernel::Modules;

// Loads the Bluetooth and socket modules by name on an emulated handheld and compares the
// addresses looked up in them with the functions the test itself links to. The second test then
// takes modules and a single export away through Modules and expects the same lookups to fail, a
// missing module with its own error code. Both tests work on device_, which gtest builds afresh
// for each of them, so nothing made missing carries over.
class StackModulesTest : public ::testing::Test {
protected:
    Modules& modules() { return device_.handheld().get<Modules>(); }
    pelmora::testing::TempHandheld device_{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
};

// Goes through void (*)() because compilers that warn about casts between unlike function types
// let that one pass.
template <class Function>
FARPROC address(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

TEST_F(StackModulesTest, EveryFunctionIsFoundWhereTheSystemLooks) {
    const struct {
        const char16_t* module;
        const char16_t* name;  // null: by ordinal
        WORD ordinal;
        FARPROC expected;
    } lookups[] = {
        {u"btdrt.dll", u"BthSetPIN", 0, address(&BthSetPIN)},
        {u"btdrt.dll", u"BthRevokeLinkKey", 0, address(&BthRevokeLinkKey)},
        {u"btdrt.dll", u"BthCreateACLConnection", 0, address(&BthCreateACLConnection)},
        {u"btdrt.dll", u"BthAuthenticate", 0, address(&BthAuthenticate)},
        {u"btdrt.dll", u"BthCloseConnection", 0, address(&BthCloseConnection)},
        {u"btdrt.dll", u"BthGetHardwareStatus", 0, address(&BthGetHardwareStatus)},
        {u"bthutil.dll", nullptr, BTHUTIL_ORDINAL_SET_MODE, address(&BthSetMode)},
        {u"bthutil.dll", nullptr, BTHUTIL_ORDINAL_GET_MODE, address(&BthGetMode)},
        {u"ws2.dll", u"WSAStartup", 0, address(&WSAStartup)},
        {u"ws2.dll", u"WSALookupServiceBeginW", 0, address(&WSALookupServiceBeginW)},
        {u"ws2.dll", u"WSALookupServiceNextW", 0, address(&WSALookupServiceNextW)},
        {u"ws2.dll", u"WSALookupServiceEnd", 0, address(&WSALookupServiceEnd)},
    };
    for (const auto& lookup : lookups) {
        HMODULE module = LoadLibraryW(lookup.module);
        ASSERT_NE(module, nullptr);
        // MAKEINTRESOURCEW packs the ordinal into a pointer value, so one parameter carries either
        // a string or a number; the 0 in named rows is never read.
        FARPROC found = GetProcAddressW(module, lookup.name ? lookup.name
                                                            : MAKEINTRESOURCEW(lookup.ordinal));
        EXPECT_EQ(found, lookup.expected);
        EXPECT_TRUE(FreeLibrary(module));
    }
    HMODULE bthutil = LoadLibraryW(u"bthutil.dll");
    EXPECT_EQ(GetProcAddressW(bthutil, MAKEINTRESOURCEW(3)), nullptr);
    // Read before FreeLibrary, which may set an error code of its own.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    FreeLibrary(bthutil);
}

TEST_F(StackModulesTest, EachModuleCanGoMissing) {
    for (const char16_t* name : {u"btdrt.dll", u"bthutil.dll", u"ws2.dll"}) {
        modules().setModuleMissing(name);
        EXPECT_EQ(LoadLibraryW(name), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
        // Put back within the loop, so that just one of the three is missing at a time.
        modules().restoreModule(name);
        HMODULE module = LoadLibraryW(name);
        EXPECT_NE(module, nullptr);
        FreeLibrary(module);
    }
    // Taken away by name but looked up by ordinal: both must lead to the same export, and its
    // neighbour must stay.
    modules().setExportMissing(u"bthutil.dll", "BthGetMode");
    HMODULE bthutil = LoadLibraryW(u"bthutil.dll");
    EXPECT_EQ(GetProcAddressW(bthutil, MAKEINTRESOURCEW(BTHUTIL_ORDINAL_GET_MODE)), nullptr);
    EXPECT_NE(GetProcAddressW(bthutil, MAKEINTRESOURCEW(BTHUTIL_ORDINAL_SET_MODE)), nullptr);
    FreeLibrary(bthutil);
}

}  // namespace
