// The applet's message boxes: a text and a caption from the resource library, an OK button.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

// Text of MESSAGE_CAPACITY and caption of CAPTION_CAPACITY characters, owned by `owner`.
void showErrorMessage(HWND owner, UINT textId, UINT captionId);
