// Registry: hives, keys, values.
#pragma once

#include "base.h"

// Declares access to the registry, a tree of keys holding typed values. Work starts from a
// predefined root key, opens or creates a subkey with the needed access rights, reads, writes or
// enumerates through that handle, and ends with RegCloseKey. The calls return their error code
// directly, with 0 for success.
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

// The unsigned constant passes through ULONG_PTR so that a 64-bit pointer gets zeros in its upper
// half, not a copied sign bit.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
// Same number as REG_DWORD, so a switch cannot have a case for both.
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_RESOURCE_LIST 8u
#define REG_QWORD 11u

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE 0x00000001u

#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
// Combines query (0x1), enumerate (0x8) and notify (0x10) with the standard right 0x20000;
// KEY_WRITE adds set (0x2) and create (0x4) to that same right.
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003Fu

// Name limits of the handheld, in characters without the terminator: a key name is limited per
// path component, a value name as a whole.
#define MAX_KEY_NAME_CHARS 255
// A buffer for the longest name needs 256 characters, one of them for the terminator.
#define MAX_VALUE_NAME_CHARS 255

PLATFORM_API LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                  DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES security,
                                  PHKEY result, LPDWORD disposition);
PLATFORM_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired,
                                PHKEY result);
PLATFORM_API LONG RegCloseKey(HKEY key);
// nameChars goes in as the buffer's capacity and comes back as the length without terminator, so
// reset it before each call. Deleting keys while the index rises skips entries.
PLATFORM_API LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                                LPDWORD reserved, LPWSTR keyClass, LPDWORD classChars,
                                PFILETIME lastWriteTime);
PLATFORM_API LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                   LPBYTE data, LPDWORD dataBytes);
// dataBytes counts bytes, terminator included for strings: "abc" as REG_SZ takes (3 + 1) * 2 = 8.
PLATFORM_API LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                 const BYTE* data, DWORD dataBytes);
PLATFORM_API LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
PLATFORM_API LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
PLATFORM_API LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars,
                                LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
PLATFORM_API LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars,
                                   LPDWORD reserved, LPDWORD subKeys, LPDWORD maxSubKeyChars,
                                   LPDWORD maxClassChars, LPDWORD values,
                                   LPDWORD maxValueNameChars, LPDWORD maxValueBytes,
                                   LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime);
