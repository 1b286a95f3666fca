// The service's exports and the services host that calls them at boot and shutdown.
#include "emulator/hosts/services_host.h"
#include "emulator/kernel/threads.h"
#include "service_fixture.h"

namespace pelmora::testing {
namespace {

// PMR_Init returns this value and the host hands it back to PMR_Deinit, which prints it; the debug
// line expected after a shutdown spells the same number.
constexpr DWORD serviceContext = 0x48151623u;

// The name must be one of the library's exports, since callers call the result at once. Entry must
// match the export's real signature, because the casts check nothing.
template <class Entry>
Entry entryOf(HMODULE module, const char16_t* name) {
    FARPROC address = GetProcAddressW(module, name);
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(address));
}

std::size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
    return std::size_t(std::count(lines.begin(), lines.end(), line));
}

class ServiceEntryTest : public ServiceTest {
protected:
    emu::hosts::ServicesHost& host() { return handheld().get<emu::hosts::ServicesHost>(); }
    std::vector<std::string> debugLines() {
        return handheld().get<emu::kernel::DebugOutput>().lines();
    }
    // The tests read this as the number of service workers: one after PMR_Init, none after
    // PMR_Deinit.
    std::size_t runningThreads() { return handheld().get<emu::kernel::Threads>().runningCount(); }
};

TEST_F(ServiceEntryTest, HostStartsTheServiceAtEveryBootAndStopsItAtShutdown) {
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        bootAndSettle();
        EXPECT_TRUE(host().serviceRunning());
        EXPECT_EQ(host().serviceContext(), serviceContext);
        // Still one in the second cycle, because the debug lines start afresh at each boot. They
        // stay readable after the shutdown, where the line of PMR_Deinit is looked up.
        EXPECT_EQ(countOf(debugLines(), "#####    Pelmora Service Init      #####"), 1u);
        EXPECT_EQ(runningThreads(), 1u) << "the worker is not waiting for events";
        shutdown();
        EXPECT_FALSE(host().serviceRunning());
        EXPECT_EQ(countOf(debugLines(), "PMR_Deinit: Called with 0x48151623"), 1u);
    }
}

TEST_F(ServiceEntryTest, MissingServiceLibraryIsADebugLine) {
    // Removed before the boot, since the host loads the library then. Error 126 is
    // ERROR_MOD_NOT_FOUND.
    std::filesystem::remove(handheld().root().windowsFolder() / "pelmorasvc.dll");
    bootAndSettle();
    EXPECT_FALSE(host().serviceRunning());
    EXPECT_EQ(countOf(debugLines(), "Services: \\Windows\\pelmorasvc.dll not started: error 126"),
              1u);
    EXPECT_EQ(runningThreads(), 0u);
}

// The exports called directly, with the host kept out of the way.
TEST_F(ServiceEntryTest, ExportResults) {
    // Must come before the boot: a service started by the host would add its own worker to the
    // thread counts and its own lines to the debug output.
    host().bootWithoutService();
    bootAndSettle();
    HMODULE module = LoadLibraryW(u"\\Windows\\pelmorasvc.dll");
    ASSERT_NE(module, nullptr);

    using Init = DWORD (*)(DWORD);
    using Deinit = BOOL (*)(DWORD);
    using Open = DWORD (*)(DWORD, DWORD, DWORD);
    using Close = BOOL (*)(DWORD);
    using Read = DWORD (*)(DWORD, LPVOID, DWORD);
    using Write = DWORD (*)(DWORD, LPCVOID, DWORD);
    using Seek = DWORD (*)(DWORD, LONG, DWORD);
    using IOControl = BOOL (*)(DWORD, DWORD, PBYTE, DWORD, PBYTE, DWORD, PDWORD);
    BYTE buffer[8] = {};
    DWORD transferred = 0;
    // These calls come before any PMR_Init, so the answers cannot depend on a running worker.
    EXPECT_EQ(entryOf<Open>(module, u"PMR_Open")(serviceContext, 0, 0), 1u);
    EXPECT_EQ(entryOf<Close>(module, u"PMR_Close")(serviceContext), TRUE);
    EXPECT_EQ(entryOf<IOControl>(module, u"PMR_IOControl")(serviceContext, 7, buffer, 8, buffer,
                                                           8, &transferred),
              TRUE);
    EXPECT_EQ(entryOf<Read>(module, u"PMR_Read")(serviceContext, buffer, 8), 0u);
    EXPECT_EQ(entryOf<Write>(module, u"PMR_Write")(serviceContext, buffer, 8), 0u);
    EXPECT_EQ(entryOf<Seek>(module, u"PMR_Seek")(serviceContext, 0, 0), 0u);

    // Init and Deinit twice over: the same context each time, and each Deinit ends the worker
    // the Init before it started before it returns, so the library can go.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(entryOf<Init>(module, u"PMR_Init")(0), serviceContext);
        // Lets the worker reach its wait, so that this test covers a Deinit during normal running.
        settle();
        EXPECT_EQ(runningThreads(), 1u);
        BOOL deinit = FALSE;
        // The argument differs from the context Init returned, and Deinit must succeed all the
        // same. The lambda runs on another thread, but endsWithinSeconds returns only after it has
        // ended, so deinit is set when it is read below.
        endsWithinSeconds("PMR_Deinit", [&] { deinit = entryOf<Deinit>(module, u"PMR_Deinit")(0x1234abcd); });
        EXPECT_EQ(deinit, TRUE);
        EXPECT_EQ(runningThreads(), 0u) << "PMR_Deinit returned before the worker ended";
    }
    EXPECT_EQ(countOf(debugLines(), "#####    Pelmora Service Init      #####"), 2u);
    EXPECT_EQ(countOf(debugLines(), "PMR_Deinit: Called with 0x1234abcd"), 2u);
    EXPECT_TRUE(FreeLibrary(module));
}

// A Deinit that comes while the worker is still starting up ends it all the same.
TEST_F(ServiceEntryTest, DeinitRightAfterInitEndsTheWorker) {
    host().bootWithoutService();
    bootAndSettle();
    HMODULE module = LoadLibraryW(u"\\Windows\\pelmorasvc.dll");
    ASSERT_NE(module, nullptr);
    using Init = DWORD (*)(DWORD);
    using Deinit = BOOL (*)(DWORD);
    // There is no settle() between the two calls, so the worker can be anywhere in its start;
    // twenty rounds give the timing room to vary.
    for (int round = 0; round < 20; ++round) {
        entryOf<Init>(module, u"PMR_Init")(0);
        endsWithinSeconds("PMR_Deinit", [&] { entryOf<Deinit>(module, u"PMR_Deinit")(serviceContext); });
        // Stops at the first leftover worker, which would spoil the later counts and must not have
        // the library freed under it.
        ASSERT_EQ(runningThreads(), 0u) << "round " << round;
    }
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
}  // namespace pelmora::testing
