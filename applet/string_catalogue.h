// Loading the resource library's strings into buffers of fixed capacity.
#pragma once

#include "platform/base.h"

// The resource library, loaded by its bare name as a data file.
#define RESOURCE_LIBRARY_NAME u"Pelmora_Resources.dll"

// Capacities in wide characters, terminator included. A longer string arrives cut to one
// character less. Each use of a string names the capacity of its buffer.
#define CAPTION_CAPACITY 32             // message captions, list headers, short labels
#define MESSAGE_CAPACITY 256            // message texts, control texts, status lines, prompts
#define OPEN_CAPTION_CAPACITY 128       // the error caption of the opening's messages
#define NOTICE_CAPTION_CAPACITY 128     // caption of the notice 3041
#define TAB_TITLE_CAPACITY 64           // titles of the two pages
#define APPLET_NAME_CAPACITY 31         // the name shown by the control panel
#define APPLET_DESCRIPTION_CAPACITY 63  // the description shown by the control panel
#define WINDOW_NAME_CAPACITY 260        // class name and title of the sheet owner window

// Loads string `id` of `resourceLibrary` into `buffer` of `capacity` characters; returns the
// number of characters copied (0 when the library lacks the string).
int loadString(UINT id, LPWSTR buffer, int capacity);
