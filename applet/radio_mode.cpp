/*
 * Reads and sets the radio mode through two bthutil.dll functions looked up by ordinal at run
 * time, so this code does not need the library to be present. Nothing is kept between calls.
 */
#include "applet/radio_mode.h"

#include "applet/library_functions.h"

#include "platform/bthutil.h"
#include "platform/kernel.h"

int readRadioMode(DWORD* mode) {
    HMODULE library = LoadLibraryW(u"bthutil.dll");
    if (library == nullptr) return 0;
    PFN_BthGetMode getMode =
        findFunction<PFN_BthGetMode>(library, MAKEINTRESOURCEW(BTHUTIL_ORDINAL_GET_MODE));
    // Stays 0 when the function is not found, and `*mode` then keeps the caller's value.
    int read = 0;
    if (getMode != nullptr) {
        getMode(mode);
        read = 1;
    }
    FreeLibrary(library);
    return read;
}

void setRadioMode(DWORD mode) {
    HMODULE library = LoadLibraryW(u"bthutil.dll");
    if (library == nullptr) return;
    PFN_BthSetMode setMode =
        findFunction<PFN_BthSetMode>(library, MAKEINTRESOURCEW(BTHUTIL_ORDINAL_SET_MODE));
    if (setMode != nullptr) setMode(mode);
    FreeLibrary(library);
}
