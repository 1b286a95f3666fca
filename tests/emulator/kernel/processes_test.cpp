// Processes: threads belong to the process that made them; Winsock start counts and module
// references are each process's own.
#include <gtest/gtest.h>

#include <atomic>

#include "emulator/hosts/services_host.h"
#include "emulator/kernel/kernel.h"
#include "emulator/kernel/modules.h"
#include "emulator/kernel/threads.h"
#include "platform/kernel.h"
#include "platform/winsock.h"
#include "support/temp_handheld.h"

using namespace pelmora::emu::kernel;

namespace {

// Checks that threads, Winsock start counts and module references are kept per process. A test
// creates processes by name and runs short bodies inside them through runIn, which waits for each
// body, so the steps follow one another in a fixed order. The test's own thread counts as the
// shell process unless a ProcessScope says otherwise. Ending a process or rebooting must give back
// what it held.
class ProcessesTest : public ::testing::Test {
protected:
    Processes& processes() { return kernel().processes(); }
    Modules& modules() { return device.handheld().get<Modules>(); }

    // Runs `body` on a new thread of `process` and waits for it.
    DWORD runIn(std::shared_ptr<Process> process, std::function<DWORD()> body) {
        auto thread = device.handheld().get<Threads>().start(std::move(body), false, process);
        // Bodies capture the caller's locals by reference, which relies on the thread being done
        // before this returns.
        EXPECT_EQ(thread->wait(5000), DWORD(WAIT_OBJECT_0));
        return thread->exitCode();
    }

    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
};

TEST_F(ProcessesTest, ThreadsBelongToTheProcessThatMadeThem) {
    auto host = processes().create(u"ctlpnl.exe");
    std::atomic<DWORD> inner{0};
    const DWORD outer = runIn(host, [&] {
        // The thread routine is a plain function pointer and cannot capture, so `inner` travels
        // through the context argument.
        HANDLE thread = CreateThread(
            nullptr, 0, [](LPVOID out) -> DWORD {
                static_cast<std::atomic<DWORD>*>(out)->store(kernel().processes().current()->id());
                return 0;
            },
            &inner, 0, nullptr);
        // Wait inside the outer thread, so `inner` holds its value before the checks below read
        // it.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return kernel().processes().current()->id();
    });
    EXPECT_EQ(outer, host->id());
    EXPECT_EQ(inner.load(), host->id()) << "a thread made by CreateThread joins its creator's process";
    EXPECT_EQ(processes().current(), processes().shell()) << "the test's own thread is in none";
    {
        // The scope puts the calling thread in the host process until the block ends; then the
        // shell is current again.
        ProcessScope scope(host);
        EXPECT_EQ(processes().current(), host);
    }
    EXPECT_EQ(processes().current(), processes().shell());
}

TEST_F(ProcessesTest, WinsockStartCountsAreEachProcesssOwn) {
    auto applet = processes().create(u"ctlpnl.exe");
    auto service = processes().create(u"services.exe");
    WSADATA data;
    EXPECT_EQ(runIn(service, [&] { return DWORD(WSAStartup(MAKEWORD(2, 2), &data)); }), 0u);
    // The applet's clean-ups at exit: one start of its own, and two clean-ups more.
    EXPECT_EQ(runIn(applet, [&] {
                  // One start is balanced by the first clean-up, so the second and third must
                  // fail. The error is read on the same thread, and 1 comes back only if all of
                  // this holds.
                  WSAStartup(MAKEWORD(2, 2), &data);
                  WSACleanup();
                  const int second = WSACleanup();
                  const int third = WSACleanup();
                  return DWORD(second == SOCKET_ERROR && third == SOCKET_ERROR &&
                               WSAGetLastError() == WSANOTINITIALISED);
              }),
              1u);
    EXPECT_EQ(runIn(service, [] {
                  // Opening a socket shows whether Winsock is still started here. It would fail if
                  // the applet's extra clean-ups had lowered the service's count.
                  SOCKET s = socket(AF_BT, SOCK_STREAM, BTHPROTO_RFCOMM);
                  if (s == INVALID_SOCKET) return DWORD(WSAGetLastError());
                  closesocket(s);
                  return DWORD(0);
              }),
              0u)
        << "the service's socket still works after the applet cleaned up";
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "the shell process never started Winsock";
}

TEST_F(ProcessesTest, ModuleReferencesAreCountedPerProcess) {
    auto applet = processes().create(u"ctlpnl.exe");
    auto service = processes().create(u"services.exe");
    HMODULE loaded = nullptr;
    runIn(service, [&] {
        loaded = LoadLibraryW(u"btdrt.dll");
        return DWORD(0);
    });
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(runIn(applet, [&] {
                  const BOOL freed = FreeLibrary(loaded);
                  // The last error is per thread, so it has to be read in the body and returned as
                  // the exit code.
                  return freed ? DWORD(0) : GetLastError();
              }),
              DWORD(ERROR_INVALID_HANDLE))
        << "a process cannot free what another one loaded";
    EXPECT_EQ(modules().referenceCount(loaded), 1u);

    // Two loads by the applet on top of the service's one: 3 in all, 2 of them the applet's.
    runIn(applet, [&] {
        LoadLibraryW(u"btdrt.dll");
        LoadLibraryW(u"btdrt.dll");
        return DWORD(0);
    });
    EXPECT_EQ(modules().referenceCount(loaded), 3u);
    EXPECT_EQ(modules().referenceCount(loaded, applet->id()), 2u);
    // References still held by running processes do not count as left over.
    EXPECT_EQ(modules().referencesLeftAtEnd(), 0u);
    processes().end(*applet);
    EXPECT_EQ(modules().referenceCount(loaded), 1u) << "an ended process gives its references back";
    EXPECT_EQ(modules().referencesLeftAtEnd(), 2u) << "what the applet forgot to free";
    processes().end(*service);
    EXPECT_EQ(modules().referenceCount(loaded), 0u);
    // A running total: 2 from the applet plus 1 from the service. With the last reference gone,
    // the module itself is unloaded.
    EXPECT_EQ(modules().referencesLeftAtEnd(), 3u);
    EXPECT_EQ(modules().find(loaded), nullptr);
}

TEST_F(ProcessesTest, ProcessesEndWithThePowerCycle) {
    auto old = processes().create(u"ctlpnl.exe");
    // The scope is still open during the reboot, so the fallback to the shell comes from the
    // process being gone and not from the scope closing.
    ProcessScope scope(old);
    device.handheld().reboot();
    EXPECT_EQ(processes().current(), processes().shell())
        << "a process of the last power cycle is gone";
}

TEST(ServicesHostProcess, TheServiceRunsInTheServicesProcess) {
    // Built with the default arguments, unlike the fixture's device, which asks for an image
    // without the system.
    pelmora::testing::TempHandheld device;
    auto process = device.handheld().get<pelmora::emu::hosts::ServicesHost>().process();
    ASSERT_NE(process, nullptr);
    EXPECT_NE(process, kernel().processes().shell());
    EXPECT_EQ(process->name(), u"services.exe");
}

}  // namespace
