// Both pages place their controls in pixels, from one base layout for a 240 x 320 (or
// 320 x 240) screen stretched by two factors that each page computes once.
#pragma once

#include "platform/base.h"
#include "platform/window.h"

struct PageScale {
    double scaleX;
    double scaleY;
};

// Each page's own pair, zero until its WM_INITDIALOG.
extern PageScale devicesPageScale;
extern PageScale settingsPageScale;

// Sets the factors of the page made from `pageTemplate` (IDD_DEVICES_PAGE or
// IDD_SETTINGS_PAGE) from the screen size now.
void computeScaleFactors(int pageTemplate);

// Moves the controls of that page to the places its base layout gives for its client area.
void layoutPage(HWND page, int pageTemplate);
