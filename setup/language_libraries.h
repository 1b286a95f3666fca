// The language variants of the resource library that the cabinet brings into \Windows, and the
// fixed name under which the applet loads its texts.
#pragma once

#include "platform/base.h"

#define RESOURCE_LIBRARY_NAME u"Pelmora_Resources.dll"
#define RESOURCE_LIBRARY_PATH u"\\Windows\\Pelmora_Resources.dll"
#define LANGUAGE_LIBRARY_COUNT 8

// One language library: the user-interface language it serves and where the cabinet puts it.
struct LanguageLibrary {
    DWORD language;
    LPCWSTR path;
};

// Every language library; the last is the default, the 0409 library.
extern const LanguageLibrary languageLibraries[LANGUAGE_LIBRARY_COUNT];

// The library for the user-interface language "CurLang" of HKEY_CURRENT_USER\MUI; the 0409
// library when the value cannot be read or is not in the table.
LPCWSTR chooseLanguageLibrary();
