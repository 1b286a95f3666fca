// coredll.dll as a built-in module: the kernel's functions by name. Other subsystems add theirs
// (registry, window system) the same way.
#include "builtin_modules.h"
#include "platform/kernel.h"

namespace pelmora::emu::kernel {

namespace {
// Fills the table during static initialization, through the constructor of RegisterBuiltinModule.
// With ordinal 0 throughout, these exports are found by name only, and the case must match:
// "sleep" does not find Sleep. Nothing checks that a string and the function beside it belong
// together, so change them as a pair. Register a name in one file only: the later registration
// replaces the earlier, and the order between files is not fixed.
RegisterBuiltinModule registration{u"coredll.dll", {
    {"CreateThread", 0, exportOf(&CreateThread)},
    {"TerminateThread", 0, exportOf(&TerminateThread)},
    {"GetExitCodeThread", 0, exportOf(&GetExitCodeThread)},
    {"ResumeThread", 0, exportOf(&ResumeThread)},
    {"GetCurrentThreadId", 0, exportOf(&GetCurrentThreadId)},
    {"ExitThread", 0, exportOf(&ExitThread)},
    {"WaitForSingleObject", 0, exportOf(&WaitForSingleObject)},
    {"CloseHandle", 0, exportOf(&CloseHandle)},
    {"Sleep", 0, exportOf(&Sleep)},
    {"GetTickCount", 0, exportOf(&GetTickCount)},
    {"LoadLibraryW", 0, exportOf(&LoadLibraryW)},
    {"LoadLibraryExW", 0, exportOf(&LoadLibraryExW)},
    {"GetProcAddressW", 0, exportOf(&GetProcAddressW)},
    {"FreeLibrary", 0, exportOf(&FreeLibrary)},
    {"CopyFileW", 0, exportOf(&CopyFileW)},
    {"DeleteFileW", 0, exportOf(&DeleteFileW)},
    {"GetVersionExW", 0, exportOf(&GetVersionExW)},
    {"NKDbgPrintfW", 0, exportOf(&NKDbgPrintfW)},
    {"LocalAlloc", 0, exportOf(&LocalAlloc)},
    {"LocalFree", 0, exportOf(&LocalFree)},
    {"GetLastError", 0, exportOf(&GetLastError)},
    {"SetLastError", 0, exportOf(&SetLastError)},
}};
}  // namespace

}  // namespace pelmora::emu::kernel
