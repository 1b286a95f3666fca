// CoInitializeEx, CoUninitialize, CoCreateInstance, CoTaskMemAlloc and CoTaskMemFree
// (platform/com.h), the exports of ole32.dll. While ole32.dll is made missing, nothing new is
// initialised, made or allocated; what was handed out can still be given back.
#include "com_accounting.h"
#include "com_classes.h"
#include "com_thread.h"
#include "handheld/handheld.h"
#include "kernel/builtin_modules.h"
#include "kernel/modules.h"
#include "kernel/platform_call.h"
#include "kernel/termination.h"
#include "platform/com.h"

using namespace pelmora::emu;
using namespace pelmora::emu::com;

namespace {

constexpr char16_t moduleName[] = u"ole32.dll";
constexpr DWORD knownInitFlags = COINIT_APARTMENTTHREADED | 0x4 /* no OLE1 DDE */ |
                                 0x8 /* speed over memory */;

// With no current handheld the module counts as present, so the calls below still work.
bool moduleMissing() {
    Handheld* handheld = Handheld::currentOrNull();
    return handheld && handheld->get<kernel::Modules>().moduleMissing(moduleName);
}

}  // namespace

PLATFORM_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    kernel::terminationPoint();
    if (auto fault = PELMORA_PLANNED_FAULT()) return HRESULT(*fault);
    if (pvReserved || (dwCoInit & ~knownInitFlags)) return E_INVALIDARG;
    if (moduleMissing()) return E_FAIL;
    // Only the apartment bit is the model. The two hint bits are dropped, so repeating the call
    // with other hints is no change of model.
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    // The model binds only while the count is above zero; after the last CoUninitialize the thread
    // may choose another.
    if (thisThreadInitialisation().count > 0 && thisThreadInitialisation().model != model) return RPC_E_CHANGED_MODE;
    thisThreadInitialisation().model = model;
    // The old count decides: the first call gives S_OK and leaves 1, a second gives S_FALSE and
    // leaves 2. Both count as successes, and each needs its own CoUninitialize.
    return thisThreadInitialisation().count++ == 0 ? S_OK : S_FALSE;
}

PLATFORM_API void CoUninitialize(void) {
    // A surplus call is ignored; the unsigned count would otherwise wrap and the thread would look
    // initialised.
    if (thisThreadInitialisation().count > 0) --thisThreadInitialisation().count;
}

PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                      REFIID riid, LPVOID* ppv) {
    kernel::terminationPoint();
    // The fault is taken before ppv is checked, hence the null test inside.
    if (auto fault = PELMORA_PLANNED_FAULT()) {
        if (ppv) *ppv = nullptr;
        return HRESULT(*fault);
    }
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (thisThreadInitialisation().count == 0) return CO_E_NOTINITIALIZED;
    // Every class there is lives in an in-process server.
    ComClassFactory make = moduleMissing() || !(dwClsContext & CLSCTX_INPROC_SERVER)
                               ? nullptr
                               : ComClasses::instance().find(rclsid);
    if (!make) return REGDB_E_CLASSNOTREG;
    // Asked only after the lookup, so an unknown class with an outer object reports
    // REGDB_E_CLASSNOTREG.
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    IUnknown* object = make();
    if (!object) return E_OUTOFMEMORY;
    const HRESULT result = object->QueryInterface(riid, ppv);
    // Drops the reference that make() gave. If QueryInterface succeeded the count goes 1, 2, 1 and
    // the caller holds the last one; if it failed, the count falls to 0 and the object goes.
    object->Release();
    return result;
}

PLATFORM_API LPVOID CoTaskMemAlloc(ULONG cb) {
    kernel::terminationPoint();
    if (PELMORA_PLANNED_FAULT()) return nullptr;
    if (moduleMissing()) return nullptr;
    return ComAccounting::instance().allocate(cb);
}

PLATFORM_API void CoTaskMemFree(LPVOID pv) {
    if (pv) ComAccounting::instance().free(pv);
}

namespace {
using kernel::exportOf;
kernel::RegisterBuiltinModule ole32Exports{moduleName, {
    {"CoInitializeEx", 0, exportOf(&CoInitializeEx)},
    {"CoUninitialize", 0, exportOf(&CoUninitialize)},
    {"CoCreateInstance", 0, exportOf(&CoCreateInstance)},
    {"CoTaskMemAlloc", 0, exportOf(&CoTaskMemAlloc)},
    {"CoTaskMemFree", 0, exportOf(&CoTaskMemFree)},
}};
}  // namespace
