// The four hooks the cabinet installer calls around installing and removing the package.
#include "language_libraries.h"
#include "platform/kernel.h"
#include "platform/resources.h"
#include "platform/setup.h"
#include "platform/window.h"

#define IDS_NOTICE_CAPTION 3040
#define IDS_NOTICE 3041
#define NOTICE_CAPACITY 256
#define NOTICE_CAPTION_CAPACITY 128

DLL_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD, LPVOID) { return TRUE; }

// Greets the user with the notice of the library just put in place; silent when it does not
// load.
static void showInstalledNotice() {
    HMODULE library = LoadLibraryExW(RESOURCE_LIBRARY_NAME, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (library == nullptr) return;
    WCHAR text[NOTICE_CAPACITY];
    WCHAR caption[NOTICE_CAPTION_CAPACITY];
    text[0] = 0;
    caption[0] = 0;
    LoadStringW(library, IDS_NOTICE, text, NOTICE_CAPACITY);
    LoadStringW(library, IDS_NOTICE_CAPTION, caption, NOTICE_CAPTION_CAPACITY);
    MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    FreeLibrary(library);
}

DLL_EXPORT codeINSTALL_INIT Install_Init(HWND, BOOL, BOOL, LPCWSTR) {
    return codeINSTALL_INIT_CONTINUE;
}

DLL_EXPORT codeINSTALL_EXIT Install_Exit(HWND, LPCWSTR, WORD, WORD, WORD, WORD, WORD) {
    LPCWSTR source = chooseLanguageLibrary();
    // The language libraries go only once the copy is in place, so that a failed copy can be
    // mended by installing again.
    if (CopyFileW(source, RESOURCE_LIBRARY_PATH, FALSE)) {
        for (const LanguageLibrary& library : languageLibraries) DeleteFileW(library.path);
    }
    showInstalledNotice();
    return codeINSTALL_EXIT_DONE;
}

DLL_EXPORT codeUNINSTALL_INIT Uninstall_Init(HWND, LPCWSTR) {
    return codeUNINSTALL_INIT_CONTINUE;
}

DLL_EXPORT codeUNINSTALL_EXIT Uninstall_Exit(HWND) {
    DeleteFileW(RESOURCE_LIBRARY_PATH);
    return codeUNINSTALL_EXIT_DONE;
}
