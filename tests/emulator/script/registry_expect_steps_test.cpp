// expect reg and expect noreg: the registry as it is now, each value read as its type reads,
// and a failure that says what it found without showing bytes that may be PIN material.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "emulator/registry/registry.h"
#include "emulator/script/script_error.h"
#include "emulator/script/session.h"
#include "platform/registry.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using pelmora::emu::script::ScriptError;
using pelmora::emu::script::Session;
namespace registry = pelmora::emu::registry;

// The key that the fixture fills. The scripts spell it out again after the hive's name, so the two
// have to be changed together.
constexpr const char16_t* key = u"Software\\Test";

class RegistryExpectSteps : public ::testing::Test {
protected:
    RegistryExpectSteps() {
        session_ = std::make_unique<Session>(folder_ / "handheld", folder_);
        // An EXPECT, because a fatal assertion returns from its function and cannot be used in a
        // constructor.
        EXPECT_EQ(run("boot\n"), 0);
        // A reference to the booted handheld's own registry. Values are stored through it
        // directly, without a script step, so the tests depend on the expect steps alone.
        auto& store = session_->handheld().get<registry::Registry>();
        store.setValue(HKEY_LOCAL_MACHINE, key, u"Port", REG_SZ, registry::stringData(u"COM9"));
        store.setValue(HKEY_LOCAL_MACHINE, key, u"Server", REG_DWORD, registry::dwordData(1));
        // The largest DWORD has to read as 4294967295; read as a signed number it would be -1.
        store.setValue(HKEY_LOCAL_MACHINE, key, u"Big", REG_DWORD, registry::dwordData(0xFFFFFFFF));
        // Scripts give binary data as hexadecimal digits, so these four bytes are written
        // 31323334.
        store.setValue(HKEY_LOCAL_MACHINE, key, u"pin", REG_BINARY, std::vector<BYTE>{0x31, 0x32, 0x33, 0x34});
        // Typed as a DWORD but two bytes long instead of four, so it cannot be read as a number
        // and a failure reports its size.
        store.setValue(HKEY_LOCAL_MACHINE, key, u"Short", REG_DWORD, std::vector<BYTE>{1, 0});
    }

    int run(const std::string& script) {
        // Empties the transcript, so that a text found in it comes from the latest script.
        transcript_.str("");
        return session_->run(script, transcript_);
    }
    std::string transcript() const { return transcript_.str(); }

    pelmora::testing::TempFolder temp_{"pelmora-reg-steps"};
    // Initialised from the member above, so the order of the two matters. The session comes after
    // both and is destroyed before the folder is.
    const fs::path folder_ = temp_.path();
    std::unique_ptr<Session> session_;
    std::ostringstream transcript_;
};

TEST_F(RegistryExpectSteps, WhatTheRegistryHoldsHolds) {
    // A single script, so one step that fails makes the result nonzero. Key and value names match
    // whatever their case, and a DWORD can be given in decimal or hexadecimal. Without a value
    // name, noreg is about the key itself.
    const std::string script = R"(expect reg HKEY_LOCAL_MACHINE\Software\Test Port COM9
expect reg HKEY_LOCAL_MACHINE\software\test port COM9
expect reg HKEY_LOCAL_MACHINE\Software\Test Server 1
expect reg HKEY_LOCAL_MACHINE\Software\Test Server 0x1
expect reg HKEY_LOCAL_MACHINE\Software\Test Big 4294967295
expect reg HKEY_LOCAL_MACHINE\Software\Test pin 31323334
expect noreg HKEY_LOCAL_MACHINE\Software\Test Missing
expect noreg HKEY_LOCAL_MACHINE\Software\Nothing
expect noreg HKEY_CURRENT_USER\Software\Test
)";
    EXPECT_EQ(run(script), 0) << transcript();
}

TEST_F(RegistryExpectSteps, WhatItDoesNotHoldFailsSayingWhatItFound) {
    const struct {
        const char* step;
        // A part of the message to look for. The table covers a wrong value, a wrong length, a
        // missing value or key, and one that is there but should not be. "COM" against a stored
        // "COM9" shows that a matching beginning is not enough.
        const char* found;
    } cases[] = {
        {R"(expect reg HKEY_LOCAL_MACHINE\Software\Test Port COM8)", R"(expected "COM8", found "COM9")"},
        {R"(expect reg HKEY_LOCAL_MACHINE\Software\Test Port COM)", R"(found "COM9")"},
        {R"(expect reg HKEY_LOCAL_MACHINE\Software\Test Server 2)", "expected 2, found 1"},
        {R"(expect reg HKEY_LOCAL_MACHINE\Software\Test Server one)", "found one"},
        {R"(expect reg HKEY_LOCAL_MACHINE\Software\Test Short 1)", "found 2 bytes"},
        {R"(expect reg HKEY_LOCAL_MACHINE\Software\Test pin 31323335)", "other bytes (REG_BINARY, 4 bytes)"},
        {R"(expect reg HKEY_LOCAL_MACHINE\Software\Test Missing x)", "found no such value"},
        {R"(expect reg HKEY_LOCAL_MACHINE\Software\Nothing Port COM9)", "found no such key"},
        {R"(expect noreg HKEY_LOCAL_MACHINE\Software\Test Port)", "expected no value Port, found the value"},
        {R"(expect noreg HKEY_LOCAL_MACHINE\Software\Test)", "found the key"},
    };
    for (const auto& c : cases) {
        // The steps are well formed, so each one runs and gives 1 instead of throwing.
        EXPECT_EQ(run(std::string(c.step) + "\n"), 1) << c.step << "\n" << transcript();
        EXPECT_NE(transcript().find(c.found), std::string::npos) << c.step << "\n" << transcript();
    }
    EXPECT_EQ(transcript().find("31323334"), std::string::npos) << "stored bytes are never shown";
}

TEST_F(RegistryExpectSteps, AKeyOutsideAHiveIsRefusedBeforeAnythingRuns) {
    // A path without a hive, a hive without a key below it, an unknown hive, and a step that lacks
    // the expected value.
    for (const char* step : {R"(expect reg Software\Test Port COM9)", "expect reg HKEY_LOCAL_MACHINE Port COM9",
                             R"(expect noreg NOWHERE\Software)", "expect reg HKEY_LOCAL_MACHINE\\Software Port"}) {
        // The step in front is valid by itself, so the refusal has to come from the second one.
        EXPECT_THROW(run(std::string("expect noreg HKEY_LOCAL_MACHINE\\Nothing\n") + step + "\n"), ScriptError)
            << step;
        EXPECT_EQ(transcript(), "") << "nothing ran for: " << step;
    }
}

}  // namespace
