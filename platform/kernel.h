// Kernel: threads, waits, modules, files, version and the debug output.
#pragma once

#include "base.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 0x00000103u

#define CREATE_SUSPENDED 0x00000004u

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// The library entry routine every loadable library exports under this name.
typedef BOOL(WINAPI* PDLLMAIN)(HANDLE instance, DWORD reason, LPVOID reserved);

PLATFORM_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stackSize,
                                 LPTHREAD_START_ROUTINE start, LPVOID parameter,
                                 DWORD creationFlags, LPDWORD threadId);
PLATFORM_API BOOL TerminateThread(HANDLE thread, DWORD exitCode);
PLATFORM_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
PLATFORM_API DWORD ResumeThread(HANDLE thread);
PLATFORM_API DWORD GetCurrentThreadId(void);
PLATFORM_API void ExitThread(DWORD exitCode);
PLATFORM_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
PLATFORM_API BOOL CloseHandle(HANDLE handle);
PLATFORM_API void Sleep(DWORD milliseconds);
PLATFORM_API DWORD GetTickCount(void);

PLATFORM_API HMODULE LoadLibraryW(LPCWSTR fileName);
PLATFORM_API HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
// `name` may be an ordinal: MAKEINTRESOURCEW(n).
PLATFORM_API FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
PLATFORM_API BOOL FreeLibrary(HMODULE module);

PLATFORM_API BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
PLATFORM_API BOOL DeleteFileW(LPCWSTR fileName);

typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;
static_assert(sizeof(OSVERSIONINFOW) == 276, "OSVERSIONINFOW is 276 bytes");

#define VER_PLATFORM_WIN32_CE 3

PLATFORM_API BOOL GetVersionExW(LPOSVERSIONINFOW versionInfo);

// Debug output: formatted as wsprintfW does, written exactly, no prefix added.
PLATFORM_API void NKDbgPrintfW(LPCWSTR format, ...);

PLATFORM_API HLOCAL LocalAlloc(UINT flags, size_t bytes);
PLATFORM_API HLOCAL LocalFree(HLOCAL memory);
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// A lock held by one thread at a time; the same thread may enter it again. The record only
// refers to the lock, which InitializeCriticalSection makes and DeleteCriticalSection frees.
typedef struct _CRITICAL_SECTION {
    void* lock;
    DWORD ownerThreadId;
    LONG recursionCount;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION section);

// Atomic exchange of a shared word or pointer, for state one thread hands to another.
PLATFORM_API LONG InterlockedExchange(LONG volatile* target, LONG value);
PLATFORM_API LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
PLATFORM_API PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
