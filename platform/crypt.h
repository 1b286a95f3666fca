// Data protection: blobs sealed with the device's own key.
#pragma once

#include "base.h"

typedef struct _CRYPTOAPI_BLOB {
    DWORD cbData;
    BYTE* pbData;
} DATA_BLOB, *PDATA_BLOB;

typedef struct _CRYPTPROTECT_PROMPTSTRUCT {
    DWORD cbSize;
    DWORD dwPromptFlags;
    HANDLE hwndApp;
    LPCWSTR szPrompt;
} CRYPTPROTECT_PROMPTSTRUCT, *PCRYPTPROTECT_PROMPTSTRUCT;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1u
#define CRYPTPROTECT_LOCAL_MACHINE 0x4u

// The output blob is allocated with LocalAlloc; the caller frees it with LocalFree.
PLATFORM_API BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description,
                                   DATA_BLOB* optionalEntropy, PVOID reserved,
                                   CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags,
                                   DATA_BLOB* dataOut);
PLATFORM_API BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description,
                                     DATA_BLOB* optionalEntropy, PVOID reserved,
                                     CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags,
                                     DATA_BLOB* dataOut);
