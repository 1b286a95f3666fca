/*
 * Picks the language library that matches the user-interface language in the registry;
 * Install_Exit copies the chosen file to the fixed name, then deletes all the table's files.
 */
#include "language_libraries.h"

#include "platform/registry.h"

const LanguageLibrary languageLibraries[LANGUAGE_LIBRARY_COUNT] = {
    {1028, u"\\Windows\\Strings_0404.dll"}, {1031, u"\\Windows\\Strings_0407.dll"},
    {1036, u"\\Windows\\Strings_040C.dll"}, {1045, u"\\Windows\\Strings_0415.dll"},
    {1053, u"\\Windows\\Strings_041D.dll"}, {2052, u"\\Windows\\Strings_0804.dll"},
    {3082, u"\\Windows\\Strings_0C0A.dll"}, {1033, u"\\Windows\\Strings_0409.dll"},
};

LPCWSTR chooseLanguageLibrary() {
    // The default is taken by position, so the 1033 entry must stay last.
    LPCWSTR chosen = languageLibraries[LANGUAGE_LIBRARY_COUNT - 1].path;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"MUI", 0, 0, &key) != ERROR_SUCCESS) return chosen;
    DWORD language = 0;
    DWORD bytes = sizeof(language);
    DWORD type = 0;
    if (RegQueryValueExW(key, u"CurLang", nullptr, &type, (BYTE*)&language, &bytes) ==
            ERROR_SUCCESS &&
        bytes == sizeof(language)) {
        // Language 1031 gives Strings_0407.dll; 1043 matches no entry and keeps the default.
        for (const LanguageLibrary& entry : languageLibraries)
            if (entry.language == language) chosen = entry.path;
    }
    RegCloseKey(key);
    return chosen;
}
