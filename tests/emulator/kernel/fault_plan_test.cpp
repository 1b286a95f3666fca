// The fault plan: a function told to fail returns its own failure result with the plan's error,
// for as many calls as the plan says, and only to the handheld's programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "emulator/kernel/fault_plan.h"
#include "emulator/kernel/local_blocks.h"
#include "platform/btdrt.h"
#include "platform/com.h"
#include "platform/crypt.h"
#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/sdp.h"
#include "platform/winsock.h"
#include "emulator/registry/registry.h"
#include "support/child_process.h"
#include "support/temp_handheld.h"

using namespace pelmora::emu::kernel;

namespace {

// Faults go into the one FaultPlan, platform functions are then called as a program would call
// them, and the return value and last error tell whether the fault hit or the real function ran.
// The canary is set before a call so that an untouched last error can be recognised. Further tests
// cover which names and counts are accepted, the recording that lets a fault aim at one call site,
// and a fault that kills the process, which has to run in a child.
constexpr DWORD canaryError = 0xDEADBEEF;
constexpr DWORD planned = 1117;  // ERROR_IO_DEVICE: no function here fails with it by itself

class FaultPlanTest : public ::testing::Test {
protected:
    // The plan is reached through instance() and does not belong to the fixture, so a leftover
    // fault, above all one without a count, would hit the next test's calls.
    void TearDown() override { plan().clear(); }
    static FaultPlan& plan() { return FaultPlan::instance(); }

    pelmora::testing::TempHandheld device;
};

// What a call returned and the thread's last error after it.
struct Outcome {
    long long result;
    DWORD lastError;
};

struct FailingCall {
    const char* function;
    // Brings each result to one number; pointers become 0 or 1, so a failed allocation or load
    // compares as 0.
    std::function<long long()> call;
    long long failure;       // the function's failure result
    bool setsLastError;      // else the error is the result itself
};

// Not a tail call, so that its return address is its own.
[[gnu::noinline]] DWORD deleteFromASecondSite() {
    SetLastError(canaryError);
    DeleteFileW(u"\\Windows\\b.txt");
    return GetLastError();
}

// The canary goes in just before the call and the last error is read right after it, since another
// platform call in between could overwrite it.
Outcome callOnce(const FailingCall& entry) {
    SetLastError(canaryError);
    const long long result = entry.call();
    return {result, GetLastError()};
}

// One function of each kind of boundary: a BOOL or handle with the last error, a result that
// is the error code, Winsock's SOCKET_ERROR, an allocator, a COM result.
const FailingCall kinds[] = {
    {"DeleteFileW", [] { return (long long)DeleteFileW(u"\\Windows\\none.txt"); }, FALSE, true},
    {"RegSetValueExW",
     [] {
         DWORD one = 1;
         return (long long)RegSetValueExW(HKEY_LOCAL_MACHINE, u"Probe", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&one), sizeof one);
     },
     planned, false},
    {"LocalAlloc", [] { return (long long)(LocalAlloc(LMEM_FIXED, 16) != nullptr); }, 0, true},
    {"LoadLibraryW", [] { return (long long)(LoadLibraryW(u"btdrt.dll") != nullptr); }, 0, true},
    {"BthGetHardwareStatus",
     [] {
         int status = -1;
         return (long long)BthGetHardwareStatus(&status);
     },
     planned, false},
    {"WSAStartup",
     [] {
         WSADATA data;
         return (long long)WSAStartup(MAKEWORD(2, 2), &data);
     },
     planned, false},
    {"CoCreateInstance",
     [] {
         CoInitializeEx(nullptr, COINIT_MULTITHREADED);
         // The non-null start shows whether a failing call clears the out pointer: left at 1, it
         // would reach Release below as a bogus address.
         void* object = reinterpret_cast<void*>(1);
         const HRESULT result = CoCreateInstance(CLSID_SdpStream, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_ISdpStream, &object);
         if (object) static_cast<IUnknown*>(object)->Release();
         CoUninitialize();
         return (long long)result;
     },
     planned, false},
};

TEST_F(FaultPlanTest, EachKindOfFunctionFailsWithItsOwnResultAndThePlansError) {
    for (const auto& entry : kinds) {
        SCOPED_TRACE(entry.function);
        plan().add(Fault::of(entry.function, planned, 1));
        const Outcome failed = callOnce(entry);
        EXPECT_EQ(failed.result, entry.failure);
        // A function that returns its error must leave the last error alone: RegSetValueExW
        // returns 1117 while GetLastError still gives 0xDEADBEEF.
        EXPECT_EQ(failed.lastError, entry.setsLastError ? planned : canaryError);
        const Outcome next = callOnce(entry);
        // The second call may succeed or fail in its own way, as DeleteFileW does because none.txt
        // is not there. Only the planned error is ruled out, looked for where this function
        // reports its errors.
        EXPECT_NE(entry.setsLastError ? next.lastError : DWORD(next.result), planned)
            << "the fault was for one call";
    }
    EXPECT_EQ(plan().failuresCaused(), std::size(kinds));
    EXPECT_TRUE(plan().active().empty());
}

TEST_F(FaultPlanTest, ACountFailsThatManyCallsAndAlwaysFailsUntilCleared) {
    plan().add(Fault::of("DeleteFileW", ERROR_ACCESS_DENIED, 2));
    plan().add(Fault::of("RegDeleteValueW", ERROR_CANTWRITE, std::nullopt));
    EXPECT_FALSE(DeleteFileW(u"\\Windows\\none.txt"));
    ASSERT_EQ(plan().active().size(), 2u);
    // count is what remains: 2 at the start, 1 after the first failure. Once used up, the fault
    // leaves the active list, which is why only the registry fault is found there further down.
    EXPECT_EQ(plan().active()[0].count, 1u);
    EXPECT_FALSE(DeleteFileW(u"\\Windows\\none.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    SetLastError(canaryError);
    EXPECT_FALSE(DeleteFileW(u"\\Windows\\none.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)) << "the third call runs";

    for (int call = 0; call < 5; call++)
        EXPECT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, u"None"), ERROR_CANTWRITE);
    ASSERT_EQ(plan().active().size(), 1u);
    EXPECT_EQ(plan().active()[0].failed, 5u);
    plan().clear();
    EXPECT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, u"None"), ERROR_FILE_NOT_FOUND);
}

TEST_F(FaultPlanTest, TheEmulatorsOwnCallsRunOn) {
    // CryptProtectData allocates its output with LocalAlloc inside the platform.
    plan().add(Fault::of("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY, std::nullopt));
    BYTE secret[] = {1, 2, 3, 4};
    DATA_BLOB in{sizeof secret, secret}, out{};
    ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    LocalFree(out.pbData);
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, 4), nullptr) << "the program's own call fails";
    // Exactly 1: the allocation inside CryptProtectData was neither failed nor counted.
    EXPECT_EQ(plan().failuresCaused(), 1u);
}

TEST_F(FaultPlanTest, OnlyPlatformFunctionsAndCountsAboveZeroAreTaken) {
    for (const char* name : {"NoSuchFunction", "malloc", "", "fault_plan"}) {
        SCOPED_TRACE(name);
        try {
            plan().add(Fault::of(name, 5, 1));
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), std::string("no platform function is named ") + name);
        }
    }
    // A known name with a count of 0 is refused too, and none of the refused faults may stay in
    // the plan.
    EXPECT_THROW(plan().add(Fault::of("DeleteFileW", 5, 0u)), std::invalid_argument);
    EXPECT_TRUE(plan().active().empty());
    EXPECT_FALSE(FaultPlan::armed());
}

TEST_F(FaultPlanTest, ARecordingListsEachCallWithItsSiteAndASiteFaultHitsThatSiteAlone) {
    plan().startRecording();
    DeleteFileW(u"\\Windows\\a.txt");
    deleteFromASecondSite();
    HLOCAL block = LocalAlloc(LMEM_FIXED, 8);
    LocalFree(block);
    // The start-up service's thread, running meanwhile, is recorded too.
    std::vector<RecordedCall> calls;
    // Keeps the calls made from this test program. The module name is matched literally, so
    // renaming the program would leave the list empty.
    for (auto& call : plan().stopRecording())
        if (call.site.module == "test_emulator_kernel") calls.push_back(call);
    EXPECT_FALSE(FaultPlan::armed());
    ASSERT_EQ(calls.size(), 3u) << "LocalFree has no failure and is not listed";
    EXPECT_EQ(calls[0].function, "DeleteFileW");
    EXPECT_EQ(calls[1].function, "DeleteFileW");
    EXPECT_EQ(calls[2].function, "LocalAlloc");
    EXPECT_NE(calls[0].site, calls[1].site);

    Fault atSecond = Fault::of("DeleteFileW", ERROR_ACCESS_DENIED, 1);
    // The helper's DeleteFileW call keeps its site from one run to the next, so calling the helper
    // again meets the fault. The call from the test body has another site: it runs for real, finds
    // no file and does not use up the count of 1.
    atSecond.site = calls[1].site;
    plan().add(atSecond);
    SetLastError(canaryError);
    DeleteFileW(u"\\Windows\\a.txt");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(deleteFromASecondSite(), DWORD(ERROR_ACCESS_DENIED));
}

// A kill at the second write: the first is in the store, nothing after it ran.
TEST(FaultPlanEndingTheProcess, TheCallAndEverythingAfterItNeverRun) {
    pelmora::testing::TempFolder parent;
    const auto root = parent.path() / "handheld";
    const auto end = pelmora::testing::runInChildProcess([&] {
        pelmora::emu::Handheld handheld(root);
        Fault kill = Fault::of("RegSetValueExW", 0, 1);
        // Lets one matching call through: First is written, the call for Second ends the process,
        // and Third is never reached.
        kill.skip = 1;
        kill.endsProcess = true;
        FaultPlan::instance().add(kill);
        const DWORD one = 1;
        for (const char16_t* name : {u"First", u"Second", u"Third"})
            RegSetValueExW(HKEY_LOCAL_MACHINE, name, 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&one), sizeof one);
        // Reached only if the kill did not happen; the child would then end with status 7 and the
        // checks on end would fail.
        std::_Exit(7);
    });
    EXPECT_TRUE(end.killed);
    EXPECT_EQ(end.exitStatus, -1);

    // A new handheld on the same root reads what the child left on disk, so First must have been
    // stored before the second call ended the process.
    pelmora::emu::Handheld handheld(root);
    auto& registry = handheld.get<pelmora::emu::registry::Registry>();
    EXPECT_TRUE(registry.value(HKEY_LOCAL_MACHINE, u"", u"First").has_value());
    EXPECT_FALSE(registry.value(HKEY_LOCAL_MACHINE, u"", u"Second").has_value());
    EXPECT_FALSE(registry.value(HKEY_LOCAL_MACHINE, u"", u"Third").has_value());
}

TEST(FunctionNameOf, TakesTheIdentifierBeforeTheParameters) {
    // The name must be a plain identifier before the parameter list, though a space may stand
    // between them. Qualified names, template names and text without parentheses give an empty
    // string.
    const std::pair<const char*, const char*> cases[] = {
        {"BOOL DeleteFileW(LPCWSTR)", "DeleteFileW"},
        {"int WSAStartup(WORD, LPWSADATA)", "WSAStartup"},
        {"HLOCAL LocalAlloc (UINT, size_t)", "LocalAlloc"},
        {"{anonymous}::helper(int)", ""},
        {"int f<int>(int)", ""},
        {"no parameters", ""},
    };
    for (const auto& [signature, name] : cases) EXPECT_EQ(functionNameOf(signature), name) << signature;
}

}  // namespace
