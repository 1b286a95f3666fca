/*
 * Puts catalogue strings on controls and dialog titles through a stack buffer, and reads and sets
 * check boxes by sending them button messages.
 */
#include "applet/dialog_items.h"

#include "applet/string_catalogue.h"

// The largest capacity any text of the applet is loaded with.
#define ITEM_TEXT_CHARS WINDOW_NAME_CAPACITY

static void loadItemText(UINT textId, WCHAR* text, int capacity) {
    // Both callers pass a buffer of exactly ITEM_TEXT_CHARS, so a larger request is cut to that
    // size rather than written past its end.
    if (capacity > ITEM_TEXT_CHARS) capacity = ITEM_TEXT_CHARS;
    text[0] = 0;
    loadString(textId, text, capacity);
}

void setItemString(HWND dialog, int id, UINT textId, int capacity) {
    WCHAR text[ITEM_TEXT_CHARS];
    loadItemText(textId, text, capacity);
    SetDlgItemTextW(dialog, id, text);
}

void setTitleString(HWND dialog, UINT textId, int capacity) {
    WCHAR text[ITEM_TEXT_CHARS];
    loadItemText(textId, text, capacity);
    SetWindowTextW(dialog, text);
}

int isItemChecked(HWND dialog, int id) {
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void setItemChecked(HWND dialog, int id, int checked) {
    SendMessageW(GetDlgItem(dialog, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
