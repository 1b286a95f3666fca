// What the cabinet installer calls in a package's setup library.
#pragma once

#include "base.h"
#include "window.h"

// Defines the callbacks around installing and uninstalling a package: each init callback answers
// whether to continue or cancel, and each exit callback reports how to finish.
typedef enum {
    codeINSTALL_INIT_CONTINUE = 0,
    codeINSTALL_INIT_CANCEL
} codeINSTALL_INIT;

typedef enum {
    codeINSTALL_EXIT_DONE = 0,
    codeINSTALL_EXIT_UNINSTALL
} codeINSTALL_EXIT;

typedef enum {
    codeUNINSTALL_INIT_CONTINUE = 0,
    codeUNINSTALL_INIT_CANCEL
} codeUNINSTALL_INIT;

typedef enum {
    codeUNINSTALL_EXIT_DONE = 0
} codeUNINSTALL_EXIT;

typedef codeINSTALL_INIT (*PFN_INSTALL_INIT)(HWND parent, BOOL firstCall,
                                             BOOL previouslyInstalled, LPCWSTR installDir);
// The five counts tell what could not be installed; all zero means no failures. Returning
// codeINSTALL_EXIT_UNINSTALL asks the installer to take the package off again.
typedef codeINSTALL_EXIT (*PFN_INSTALL_EXIT)(HWND parent, LPCWSTR installDir, WORD failedDirs,
                                             WORD failedFiles, WORD failedRegKeys,
                                             WORD failedRegValues, WORD failedShortcuts);
typedef codeUNINSTALL_INIT (*PFN_UNINSTALL_INIT)(HWND parent, LPCWSTR installDir);
typedef codeUNINSTALL_EXIT (*PFN_UNINSTALL_EXIT)(HWND parent);
