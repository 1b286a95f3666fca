/*
 * Seals PINs with the platform's data protection and opens them again. Both kinds of PIN pass
 * through the same two helpers, which work on fixed-size, zero-padded plaintexts, so a blob's size
 * does not follow the PIN's length and a wrong size is detected on opening.
 */
#include "protected_pin.h"

#include <cstring>

#include "platform/kernel.h"
#include "platform/wide_runtime.h"

void wipePin(void* buffer, DWORD bytes) {
    // The volatile pointer makes each write count, so the compiler cannot drop the loop as a store
    // to a dying buffer.
    volatile BYTE* p = (volatile BYTE*)buffer;
    while (bytes--) *p++ = 0;
}

static int sealPlaintext(BYTE* plaintext, DWORD plaintextBytes, DATA_BLOB* blob) {
    DATA_BLOB in;
    in.cbData = plaintextBytes;
    in.pbData = plaintext;
    blob->cbData = 0;
    blob->pbData = nullptr;
    BOOL sealed = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                   CRYPTPROTECT_UI_FORBIDDEN, blob);
    // The caller's plaintext is wiped whether or not sealing succeeded.
    wipePin(plaintext, plaintextBytes);
    return sealed ? 1 : 0;
}

// Unseals into `plaintext` only when the blob opens to exactly `plaintextBytes`.
static int openPlaintext(const BYTE* data, DWORD dataBytes, BYTE* plaintext,
                         DWORD plaintextBytes) {
    if (data == nullptr || dataBytes == 0) return 0;
    DATA_BLOB in;
    in.cbData = dataBytes;
    in.pbData = (BYTE*)data;
    DATA_BLOB out;
    out.cbData = 0;
    out.pbData = nullptr;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return 0;
    int opened = 0;
    if (out.cbData == plaintextBytes) {
        memcpy(plaintext, out.pbData, plaintextBytes);
        opened = 1;
    }
    // The system's copy is wiped before it is freed, also when its size did not match.
    wipePin(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return opened;
}

int protectPin(const char* pin, DWORD pinLength, DATA_BLOB* blob) {
    if (pinLength < 1 || pinLength > PIN_MAX_LENGTH) return 0;
    BYTE plaintext[PIN_PLAINTEXT_BYTES];
    // At most 16 of the 17 bytes are then overwritten, so a zero always ends the PIN.
    memset(plaintext, 0, sizeof(plaintext));
    memcpy(plaintext, pin, pinLength);
    return sealPlaintext(plaintext, sizeof(plaintext), blob);
}

int unprotectPin(const BYTE* data, DWORD dataBytes, char* pin) {
    return openPlaintext(data, dataBytes, (BYTE*)pin, PIN_PLAINTEXT_BYTES);
}

int protectLastPin(const WCHAR* pin, DATA_BLOB* blob) {
    size_t length = wcslen(pin);
    if (length < 1 || length > PIN_MAX_LENGTH) return 0;
    WCHAR plaintext[LAST_PIN_PLAINTEXT_CHARS];
    memset(plaintext, 0, sizeof(plaintext));
    // The length is in characters: a 4-character PIN copies 8 bytes and leaves 14 zero characters.
    memcpy(plaintext, pin, length * sizeof(WCHAR));
    return sealPlaintext((BYTE*)plaintext, sizeof(plaintext), blob);
}

int unprotectLastPin(const BYTE* data, DWORD dataBytes, WCHAR* pin) {
    if (!openPlaintext(data, dataBytes, (BYTE*)pin, LAST_PIN_PLAINTEXT_BYTES)) return 0;
    // A foreign blob of the right size may lack the zero characters.
    pin[LAST_PIN_PLAINTEXT_CHARS - 1] = 0;
    return 1;
}
