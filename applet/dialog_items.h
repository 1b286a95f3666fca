// The texts and check boxes of the controls of the applet's pages and dialogs.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// Control `id` of `dialog` shows string `textId`, loaded into `capacity` characters.
void setItemString(HWND dialog, int id, UINT textId, int capacity);
// The title of `dialog` itself.
void setTitleString(HWND dialog, UINT textId, int capacity);

// Check box `id` shows BST_CHECKED; anything else counts as unchecked.
int isItemChecked(HWND dialog, int id);
void setItemChecked(HWND dialog, int id, int checked);
