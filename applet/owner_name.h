// Label 1004 of the Settings page: the owner's name, else the device name.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

void showOwnerName(HWND page);
