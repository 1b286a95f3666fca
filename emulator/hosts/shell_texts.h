// The shell's own words on the control panel, in the device's language: the title of the
// Settings screen and its tabs. The device's language is HKEY_CURRENT_USER\MUI "CurLang"; a
// language the shell has no words for shows U.S. English.
#pragma once

#include <array>
#include <string>

#include "platform/base.h"

namespace pelmora::emu::hosts {

struct ShellTexts {
    std::u16string title;
    std::array<std::u16string, 3> tabs;  // Personal, System, Connections
};

// The tab of the Settings screen where the applet's item lies.
inline constexpr int connectionsTab = 2;

const ShellTexts& shellTexts(WORD language);
// The device's language, read from the registry; U.S. English when it is not set.
WORD deviceLanguage();

}  // namespace pelmora::emu::hosts
