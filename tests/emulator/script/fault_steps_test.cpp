// The fault plan from a script and from world.json: the functions fail as set, across power
// cycles, until cleared; a world's faults last for the sessions booted with it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "emulator/kernel/fault_plan.h"
#include "emulator/script/script_error.h"
#include "emulator/script/session.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "support/temp_folder.h"

using pelmora::emu::kernel::FaultPlan;
using pelmora::emu::script::ScriptError;
using pelmora::emu::script::Session;

namespace {

class FaultSteps : public ::testing::Test {
protected:
    // The plan is one object shared by the whole process, so a fault left in it would fail calls
    // in later tests. The destructor's body runs before the members are destroyed, so the session
    // also goes down without faults.
    ~FaultSteps() override { FaultPlan::instance().clear(); }
    int run(const std::string& script) {
        // Empties the transcript first, so that it holds the output of the latest script alone.
        transcript_.str("");
        return session_.run(script, transcript_);
    }
    // Calls the platform function directly, outside any script, and returns its status. Each call
    // counts against a fault with a limited count.
    static LONG writeProbe() {
        DWORD one = 1;
        return RegSetValueExW(HKEY_LOCAL_MACHINE, u"Probe", 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&one), sizeof one);
    }

    // Declared before the session, which is built from its path. Members are destroyed in reverse
    // order, so the session goes before the folder.
    pelmora::testing::TempFolder temp_{"pelmora-fault-steps"};
    Session session_{temp_.path() / "handheld", temp_.path()};
    std::ostringstream transcript_;
};

TEST_F(FaultSteps, FaultsHoldForTheirCountAcrossARebootUntilCleared) {
    // 1013 is ERROR_CANTWRITE and 0x8 is ERROR_NOT_ENOUGH_MEMORY. With a count of 2, the first two
    // writes after the reboot fail and the third succeeds, so the reboot itself must neither use
    // up nor drop the fault.
    ASSERT_EQ(run("boot\nfault RegSetValueExW 1013 2\nfault LocalAlloc 0x8 always\nreboot\n"), 0)
        << transcript_.str();
    EXPECT_EQ(writeProbe(), ERROR_CANTWRITE);
    EXPECT_EQ(writeProbe(), ERROR_CANTWRITE);
    EXPECT_EQ(writeProbe(), ERROR_SUCCESS);
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, 4), nullptr);
    // LocalAlloc returns a pointer, so the fault's code arrives through GetLastError; the registry
    // function returns its code directly.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, 4), nullptr);
    ASSERT_EQ(run("fault clear\n"), 0);
    HLOCAL block = LocalAlloc(LMEM_FIXED, 4);
    EXPECT_NE(block, nullptr);
    LocalFree(block);
}

TEST_F(FaultSteps, AWorldsFaultsComeWithItsBootAndGoWithTheNextWorld) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // script reads it.
    std::ofstream(temp_.path() / "faulty.json")
        << R"({"faults": [{"function": "RegSetValueExW", "error": 1013, "count": "always"}]})";
    std::ofstream(temp_.path() / "plain.json") << R"({"devices": []})";
    ASSERT_EQ(run("world faulty.json\nboot\n"), 0) << transcript_.str();
    EXPECT_EQ(writeProbe(), ERROR_CANTWRITE);
    // Asserted because the next line reads element 0, which an empty plan does not have.
    ASSERT_EQ(FaultPlan::instance().active().size(), 1u);
    EXPECT_TRUE(FaultPlan::instance().active()[0].fromWorld);
    // Adds a fault from the script while the world's own is still active. After the change of
    // world only the one that came from the script may remain.
    ASSERT_EQ(run("fault DeleteFileW 5\nworld plain.json\nreboot\n"), 0) << transcript_.str();
    EXPECT_EQ(writeProbe(), ERROR_SUCCESS) << "the world's fault went with it";
    ASSERT_EQ(FaultPlan::instance().active().size(), 1u) << "the script's own fault stays";
    EXPECT_EQ(FaultPlan::instance().active()[0].function, "DeleteFileW");
}

TEST_F(FaultSteps, BadArgumentsAreRefusedBeforeAnythingRuns) {
    const struct {
        const char* step;
        // Looked for as a part of the message, so some cases give just its beginning.
        const char* error;
    } cases[] = {
        {"fault RegSetValueEx 5", "FUNCTION must be a platform function, like RegSetValueExW, not RegSetValueEx"},
        {"fault LocalAlloc", "usage: fault FUNCTION ERROR [COUNT|always]"},
        {"fault LocalAlloc eight", "ERROR must be an error code, like 1013 or 0x3f5, not eight"},
        {"fault LocalAlloc 0x100000000", "ERROR must be an error code"},
        {"fault LocalAlloc 8 0", "COUNT must be a number of calls above 0 or always, not 0"},
        {"fault LocalAlloc 8 sometimes", "COUNT must be a number of calls above 0 or always"},
        {"fault clear now", "FUNCTION must be a platform function, like RegSetValueExW, not clear"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        try {
            // The first step is valid and would put a fault in the plan. An empty plan afterwards
            // shows that the whole script is checked before its first step runs.
            run(std::string("fault DeleteFileW 5\n") + c.step + "\n");
            // Reached only if the script was accepted, since a refusal leaves the block by
            // exception.
            ADD_FAILURE() << "ran";
        } catch (const ScriptError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        EXPECT_TRUE(FaultPlan::instance().active().empty()) << "nothing ran before the refusal";
    }
}

}  // namespace
