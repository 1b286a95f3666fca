// The module steps of a script session: a built-in module or one export goes missing for the
// system as it looks it up, stays so across a reboot, comes back; names the platform does not
// have are refused before anything runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "emulator/script/script_error.h"
#include "emulator/script/session.h"
#include "platform/bthutil.h"
#include "platform/kernel.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using pelmora::emu::script::ScriptError;
using pelmora::emu::script::Session;

namespace {

class ModuleSteps : public ::testing::Test {
protected:
    int run(const std::string& script) {
        transcript_.str("");
        return session_.run(script, transcript_);
    }
    // Whether the system would find `name` in `module` (by ordinal when name is null).
    static bool found(const char16_t* module, const char16_t* name, WORD ordinal = 0) {
        HMODULE loaded = LoadLibraryW(module);
        if (!loaded) return false;
        const bool there = GetProcAddressW(loaded, name ? name : MAKEINTRESOURCEW(ordinal)) != nullptr;
        FreeLibrary(loaded);
        return there;
    }

    pelmora::testing::TempFolder temp_{"pelmora-module-steps"};
    Session session_{temp_.path() / "handheld", temp_.path()};
    std::ostringstream transcript_;
};

TEST_F(ModuleSteps, ModulesAndExportsGoMissingAcrossRebootsAndComeBack) {
    ASSERT_EQ(run("boot\nmissing BTDRT.dll\nmissing bthutil.dll BthGetMode\n"), 0) << transcript_.str();
    EXPECT_EQ(LoadLibraryW(u"btdrt.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(found(u"bthutil.dll", nullptr, BTHUTIL_ORDINAL_GET_MODE)) << "by ordinal too";
    EXPECT_TRUE(found(u"bthutil.dll", nullptr, BTHUTIL_ORDINAL_SET_MODE));

    ASSERT_EQ(run("reboot\n"), 0);
    EXPECT_EQ(LoadLibraryW(u"btdrt.dll"), nullptr) << "a missing module stays missing";

    ASSERT_EQ(run("present btdrt.dll\npresent bthutil.dll BthGetMode\n"), 0) << transcript_.str();
    EXPECT_TRUE(found(u"btdrt.dll", u"BthSetPIN"));
    EXPECT_TRUE(found(u"bthutil.dll", nullptr, BTHUTIL_ORDINAL_GET_MODE));
}

TEST_F(ModuleSteps, NamesThePlatformDoesNotHaveAreRefused) {
    ASSERT_EQ(run("boot\n"), 0);
    const struct {
        const char* step;
        const char* error;
    } cases[] = {
        {"missing btdrt", "MODULE must be a built-in module of the platform, like btdrt.dll"},
        {"missing pelmorasvc.dll", "MODULE must be a built-in module of the platform, like btdrt.dll"},
        {"present btdrt.dll BthSetPin2", "EXPORT must be a function btdrt.dll exports by name"},
        {"missing", "missing MODULE [EXPORT]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        try {
            run(std::string("missing ole32.dll\n") + c.step + "\n");
            ADD_FAILURE() << "ran";
        } catch (const ScriptError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        EXPECT_TRUE(found(u"ole32.dll", u"CoCreateInstance")) << "nothing ran before the refusal";
    }
}

}  // namespace
