/*
 * Loads a text and a caption from the string catalogue and shows them in a modal box, returning
 * once it closes.
 */
#include "message_boxes.h"

#include "applet/string_catalogue.h"

void showErrorMessage(HWND owner, UINT textId, UINT captionId) {
    WCHAR text[MESSAGE_CAPACITY];
    WCHAR caption[CAPTION_CAPACITY];
    text[0] = 0;
    caption[0] = 0;
    loadString(textId, text, MESSAGE_CAPACITY);
    loadString(captionId, caption, CAPTION_CAPACITY);
    MessageBoxW(owner, text, caption, MB_OK);
}
