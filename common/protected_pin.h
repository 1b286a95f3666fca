// The stored PINs "pin" and "LastPin" are sealed with the platform's data protection. Their
// plaintexts have fixed sizes; a blob that does not unprotect, or unprotects to another size,
// counts as missing, never as an empty PIN.
#pragma once

#include "platform/base.h"
#include "platform/crypt.h"

#define PIN_MAX_LENGTH 16
// A PIN held as text: up to PIN_MAX_LENGTH bytes and a terminator.
#define PIN_BUFFER_BYTES (PIN_MAX_LENGTH + 1)
// "pin": the PIN in the device's ANSI code page, then zero bytes up to 17.
#define PIN_PLAINTEXT_BYTES 17
// "LastPin": the PIN as UTF-16, then zero characters up to 18 characters.
#define LAST_PIN_PLAINTEXT_CHARS 18
#define LAST_PIN_PLAINTEXT_BYTES (LAST_PIN_PLAINTEXT_CHARS * 2)

// Seals `pinLength` (1 to 16) bytes of `pin`. On success `blob->pbData` is the caller's, freed
// with LocalFree.
int protectPin(const char* pin, DWORD pinLength, DATA_BLOB* blob);

// Recovers the 17-byte plaintext of a stored "pin" into `pin` (17 bytes).
int unprotectPin(const BYTE* data, DWORD dataBytes, char* pin);

// Seals the PIN `pin` (1 to 16 characters, terminated) as a "LastPin" blob.
int protectLastPin(const WCHAR* pin, DATA_BLOB* blob);

// Recovers a stored "LastPin" into `pin` (18 characters, always terminated).
int unprotectLastPin(const BYTE* data, DWORD dataBytes, WCHAR* pin);

// Overwrites a buffer that held a PIN; not optimised away.
void wipePin(void* buffer, DWORD bytes);
