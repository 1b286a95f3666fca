/*
 * Converts a Bluetooth address between its numeric value, 12 hexadecimal digits and
 * colon-separated text, and builds or compares the binding key names that start with those digits.
 * The top 16 bits (NAP) and low 32 bits (SAP) are handled apart.
 */
#include "address_forms.h"

#include "platform/wide_runtime.h"
#include "store_paths.h"

void formatAddressKey(BT_ADDR address, WCHAR* key) {
    DWORD nap = (DWORD)((address >> 32) & 0xFFFF);
    DWORD sap = (DWORD)(address & 0xFFFFFFFF);
    wsprintfW(key, u"%04x%08x", nap, sap);
}

void formatAddressText(const WCHAR* key, WCHAR* text) {
    int out = 0;
    for (int i = 0; i < ADDRESS_KEY_LENGTH; i++) {
        // A colon goes before characters 2, 4, 6, 8 and 10, so 12 digits become 17 characters and
        // a terminator.
        if (i > 0 && i % 2 == 0) text[out++] = u':';
        text[out++] = key[i];
    }
    text[out] = 0;
}

BT_ADDR addressFromKeyName(const WCHAR* keyName) {
    WCHAR napText[5];
    WCHAR sapText[9];
    wcsncpy(napText, keyName, 4);
    napText[4] = 0;
    wcsncpy(sapText, keyName + 4, 8);
    sapText[8] = 0;

    unsigned int nap = 0;
    unsigned int sap = 0;
    swscanf(napText, u"%x", &nap);
    swscanf(sapText, u"%x", &sap);
    // "0012ab34cd50(1)" gives nap 0x0012 and sap 0xab34cd50, joined as 0x0012ab34cd50.
    return ((BT_ADDR)(nap & 0xFFFF) << 32) + (BT_ADDR)sap;
}

BT_ADDR addressFromKeyNameScan(const WCHAR* keyName) {
    ULONGLONG address = 0;
    int channel = 0;
    swscanf(keyName, u"%I64x(%d)", &address, &channel);
    return address;
}

void formatBindingKeyName(const WCHAR* key, int channel, WCHAR* keyName) {
    WCHAR keyText[ADDRESS_KEY_LENGTH + 1];
    wcsncpy(keyText, key, ADDRESS_KEY_LENGTH);
    keyText[ADDRESS_KEY_LENGTH] = 0;
    wsprintfW(keyName, u"%s(%d)", keyText, channel);
}

int keyNameMatchesAddress(const WCHAR* keyName, const WCHAR* key) {
    if (wcslen(keyName) < ADDRESS_KEY_LENGTH) return 0;
    return wcsncmp(keyName, key, ADDRESS_KEY_LENGTH) == 0 ? 1 : 0;
}
