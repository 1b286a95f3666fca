// ole32.dll: per-thread initialisation counts, object creation with its failures, the task
// allocator's accounting, and the module made missing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "emulator/com/com_accounting.h"
#include "emulator/com/com_classes.h"
#include "emulator/com/com_object.h"
#include "emulator/com/com_thread.h"
#include "emulator/kernel/modules.h"
#include "platform/kernel.h"
#include "platform/sdp.h"
#include "support/temp_handheld.h"

using namespace pelmora::emu;
using namespace pelmora::emu::com;

namespace {

// Out parameters hold this before a call, so a later check for nullptr shows that the call cleared
// them itself and did not just leave them alone. The tests only compare or overwrite the value and
// never dereference it.
void* const canaryPointer = reinterpret_cast<void*>(std::uintptr_t(0xC0FFEE));

// {5E1F0C2A-0000-4000-8000-0000000000AA}: a class of the tests only.
constexpr CLSID CLSID_Probe = {0x5E1F0C2A, 0x0000, 0x4000,
                               {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA}};
// {5E1F0C2A-0000-4000-8000-0000000000AB}
constexpr IID IID_IProbe = {0x5E1F0C2A, 0x0000, 0x4000,
                            {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAB}};

struct IProbe : IUnknown {
    STDMETHOD_(int, Answer)() = 0;

protected:
    // Protected and not virtual, so outside code cannot delete an object through an IProbe pointer
    // and has to end it with Release().
    ~IProbe() = default;
};

class Probe : public ComObject<IProbe> {
public:
    // The name is the key under which liveObjectsByKind() lists these objects, and the IID is the
    // interface QueryInterface answers to besides IUnknown.
    Probe() : ComObject("Probe", IID_IProbe) {}
    int STDMETHODCALLTYPE Answer() override { return 42; }
};

// Registers during static initialisation, before any test runs, so CoCreateInstance can find the
// class by its CLSID. The cast gives the lambda the return type IUnknown* instead of Probe*.
RegisterComClass probeClass{CLSID_Probe, [] { return static_cast<IUnknown*>(makeComObject<Probe>()); }};

class ComFunctionsTest : public ::testing::Test {
protected:
    // Runs while the device member still exists. Both things undone here outlive a single test:
    // the class table is reached through a singleton, and the initialisation count belongs to the
    // thread that runs the tests one after another. A count left at 1 would turn the next test's
    // first S_OK into S_FALSE.
    void TearDown() override {
        ComClasses::instance().setClassMissing(CLSID_Probe, false);
        while (initialisationsOfThisThread() > 0) CoUninitialize();
    }
    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
};

TEST_F(ComFunctionsTest, InitialisationCountsPerThread) {
    // S_OK and S_FALSE both add to the count, while the refused change of model does not. Three
    // calls therefore leave a count of 2, which the two CoUninitialize calls further down bring
    // back to 0.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(initialisationsOfThisThread(), 2u);

    // Another thread starts from nothing and may choose its own model.
    HRESULT other = E_UNEXPECTED;
    // Neither this 99 nor E_UNEXPECTED is an expected result, so the checks after join() can pass
    // only if the thread has written both variables.
    unsigned otherCount = 99;
    std::thread([&] {
        other = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        otherCount = initialisationsOfThisThread();
        // The thread balances its own call, because the main thread's CoUninitialize calls do not
        // reach this count.
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    EXPECT_EQ(otherCount, 1u);

    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(initialisationsOfThisThread(), 0u);
    CoUninitialize();  // one too many changes nothing
    EXPECT_EQ(initialisationsOfThisThread(), 0u);
    // With the count back at 0 the model can be chosen anew: the thread that was multithreaded
    // before may now be apartment threaded.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);

    // The reserved pointer has to be null, and 0x100 is not an accepted flag. Neither refusal
    // changes the count of 1 left by the call above.
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
    EXPECT_EQ(initialisationsOfThisThread(), 1u);
}

TEST_F(ComFunctionsTest, CreateInstanceResults) {
    LPVOID out = canaryPointer;
    // Before the thread has initialised COM.
    EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe, &out),
              CO_E_NOTINITIALIZED);
    // A failed call must also clear the out pointer, so that a caller who ignores the result does
    // not use an old address.
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);

    struct Case {
        const char* what;
        CLSID clsid;
        bool aggregate;
        DWORD context;
        IID iid;
        HRESULT result;
    };
    // Each row spoils one argument of a call that would otherwise work, and the last two rows
    // succeed. The first row passes an interface ID as the class ID simply because no class is
    // registered under it.
    const Case cases[] = {
        {"unknown class", IID_IProbe, false, CLSCTX_INPROC_SERVER, IID_IProbe, REGDB_E_CLASSNOTREG},
        {"local server only", CLSID_Probe, false, CLSCTX_LOCAL_SERVER, IID_IProbe,
         REGDB_E_CLASSNOTREG},
        {"aggregation", CLSID_Probe, true, CLSCTX_INPROC_SERVER, IID_IProbe, CLASS_E_NOAGGREGATION},
        {"interface it lacks", CLSID_Probe, false, CLSCTX_INPROC_SERVER, IID_ISdpStream,
         E_NOINTERFACE},
        {"as IUnknown", CLSID_Probe, false, CLSCTX_ALL, IID_IUnknown, S_OK},
        {"as its interface", CLSID_Probe, false, CLSCTX_INPROC_SERVER, IID_IProbe, S_OK},
    };
    Probe outerObject;  // an outer object is never called when aggregation is refused
    IUnknown* outer = &outerObject;
    // Taken after outerObject is built, so whatever that object adds to the count is already
    // included and the loop measures only what CoCreateInstance makes.
    const std::size_t baseline = ComAccounting::instance().usage().liveObjects;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        out = canaryPointer;
        EXPECT_EQ(CoCreateInstance(c.clsid, c.aggregate ? outer : nullptr, c.context, c.iid, &out),
                  c.result);
        if (c.result == S_OK) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(ComAccounting::instance().usage().liveObjects, baseline + 1);
            auto* unknown = static_cast<IUnknown*>(out);
            // AddRef returning 2 shows that the caller was handed exactly one reference. The two
            // releases then go 2 to 1 to 0, and the last one ends the object.
            EXPECT_EQ(unknown->AddRef(), 2u);
            EXPECT_EQ(unknown->Release(), 1u);
            EXPECT_EQ(unknown->Release(), 0u);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        // Holds for failures too. Where the interface is lacking, an object made before the
        // interface was asked for must be gone again.
        EXPECT_EQ(ComAccounting::instance().usage().liveObjects, baseline);
    }
    EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe, nullptr),
              E_POINTER);

    // The call that succeeded in the last row now fails as if the class had never been registered.
    // TearDown() lifts the mark again.
    ComClasses::instance().setClassMissing(CLSID_Probe);
    out = canaryPointer;
    EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ComFunctionsTest, QueryInterfaceOfAnObject) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    LPVOID out = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe, &out), S_OK);
    auto* probe = static_cast<IProbe*>(out);
    EXPECT_EQ(probe->Answer(), 42);
    void* again = canaryPointer;
    EXPECT_EQ(probe->QueryInterface(IID_ISdpRecord, &again), E_NOINTERFACE);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(probe->QueryInterface(IID_IProbe, nullptr), E_POINTER);
    ASSERT_EQ(probe->QueryInterface(IID_IUnknown, &again), S_OK);
    // COM identifies an object by its IUnknown pointer, so both sides are compared as IUnknown.
    // The successful query added a second reference, which is why the next two releases return 1
    // and then 0.
    EXPECT_EQ(again, static_cast<void*>(static_cast<IUnknown*>(probe)));
    EXPECT_EQ(static_cast<IUnknown*>(again)->Release(), 1u);
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_TRUE(ComAccounting::instance().usage().clean());
}

TEST_F(ComFunctionsTest, TaskAllocatorCountsEveryBlock) {
    // Later figures are compared with this snapshot, so the test does not depend on the counts
    // starting at zero.
    const ComUsage before = ComAccounting::instance().usage();
    void* block = CoTaskMemAlloc(24);
    // A request for zero bytes still yields a block of its own, which must be freed. It counts as
    // an allocation but adds no bytes, so the two calls together give 2 allocations and 24 bytes.
    void* empty = CoTaskMemAlloc(0);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(block, empty);
    std::memset(block, 0xAB, 24);
    ComUsage during = ComAccounting::instance().usage();
    EXPECT_EQ(during.liveAllocations, before.liveAllocations + 2);
    EXPECT_EQ(during.liveBytes, before.liveBytes + 24);

    CoTaskMemFree(block);
    CoTaskMemFree(empty);
    CoTaskMemFree(nullptr);
    // Still clean after the null pointer was passed, so freeing null counts neither as a release
    // nor as a foreign free.
    EXPECT_TRUE(ComAccounting::instance().usage().clean());

    // A block given back twice, or never handed out, is noticed, not freed.
    int notABlock = 0;
    // The address of a local variable: handing it to a real heap would be undefined behaviour, so
    // the allocator has to recognise its own blocks before it frees one.
    CoTaskMemFree(&notABlock);
    EXPECT_EQ(ComAccounting::instance().usage().foreignFrees, 1u);
    EXPECT_FALSE(ComAccounting::instance().usage().clean());
}

TEST_F(ComFunctionsTest, AllocationLimitFailsLaterAllocations) {
    // A limit of 1 lets one more allocation through: the first call succeeds and the second
    // returns null. Passing nullopt removes the limit, so the third succeeds.
    ComAccounting::instance().limitAllocations(1);
    void* first = CoTaskMemAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
    ComAccounting::instance().limitAllocations(std::nullopt);
    void* third = CoTaskMemAlloc(8);
    EXPECT_NE(third, nullptr);
    CoTaskMemFree(first);
    CoTaskMemFree(third);
    EXPECT_TRUE(ComAccounting::instance().usage().clean());
}

// Objects made on one thread and given back on another, as the bind thread hands records to
// whoever releases them, are counted as one.
TEST_F(ComFunctionsTest, ObjectsAreCountedAcrossThreads) {
    std::vector<Probe*> made;
    std::thread([&] {
        for (int i = 0; i < 3; ++i) made.push_back(makeComObject<Probe>());
    }).join();
    // The join() above makes it sound to read the vector here without a lock.
    EXPECT_EQ(ComAccounting::instance().liveObjectsByKind(),
              (std::map<std::string, std::size_t>{{"Probe", 3}}));
    // One release on this thread and one on another take the count from 3 to 1. Each object starts
    // with a single reference, so one Release() is enough to end it.
    made[0]->Release();
    std::thread([&] { made[1]->Release(); }).join();
    EXPECT_EQ(ComAccounting::instance().usage().liveObjects, 1u);
    made[2]->Release();
    // A kind whose last object is gone disappears from the map instead of staying in it with a
    // zero.
    EXPECT_TRUE(ComAccounting::instance().liveObjectsByKind().empty());
    EXPECT_TRUE(ComAccounting::instance().usage().clean());
}

TEST_F(ComFunctionsTest, Ole32IsABuiltinModuleThatCanGoMissing) {
    HMODULE ole32 = LoadLibraryW(u"ole32.dll");
    ASSERT_NE(ole32, nullptr);
    // The lookup by name must yield the very function the test is linked with, so both ways of
    // calling it share one state.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddressW(ole32, u"CoCreateInstance")),
              reinterpret_cast<void*>(&CoCreateInstance));
    for (const char16_t* name : {u"CoInitializeEx", u"CoUninitialize", u"CoTaskMemAlloc", u"CoTaskMemFree"})
        EXPECT_NE(GetProcAddressW(ole32, name), nullptr);
    EXPECT_TRUE(FreeLibrary(ole32));

    // The initialisation and the block have to exist before the module goes missing, since neither
    // can be obtained afterwards.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    void* before = CoTaskMemAlloc(4);
    ASSERT_NE(before, nullptr);

    auto& modules = device.handheld().get<kernel::Modules>();
    // Given in capitals here and loaded in small letters below, so the match ignores case.
    modules.setModuleMissing(u"OLE32.DLL");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"ole32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    LPVOID out = canaryPointer;
    EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    // This failed call is not counted, so the single CoUninitialize() below is enough to reach 0.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), E_FAIL);
    EXPECT_EQ(CoTaskMemAlloc(4), nullptr);
    // What was handed out before still goes back.
    CoTaskMemFree(before);
    CoUninitialize();
    EXPECT_EQ(initialisationsOfThisThread(), 0u);
    EXPECT_TRUE(ComAccounting::instance().usage().clean());

    modules.setModuleMissing(u"ole32.dll", false);
    // S_OK and not S_FALSE, because the count had returned to 0 while the module was missing.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
}

}  // namespace
