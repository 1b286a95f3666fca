/*
 * Picks the shell's words for a language code, with U.S. English standing in wherever the registry
 * value or the table has no answer.
 */
#include "shell_texts.h"

#include <map>

#include "registry/registry_key.h"

namespace pelmora::emu::hosts {

namespace {
constexpr WORD usEnglish = 0x0409;
}

const ShellTexts& shellTexts(WORD language) {
    static const std::map<WORD, ShellTexts> texts{
        {0x0409, {u"Settings", {u"Personal", u"System", u"Connections"}}},
        {0x0407, {u"Einstellungen", {u"Persönlich", u"System", u"Verbindungen"}}},
        {0x040C, {u"Paramètres", {u"Personnel", u"Système", u"Connexions"}}},
        {0x0C0A, {u"Configuración", {u"Personal", u"Sistema", u"Conexiones"}}},
        {0x0415, {u"Ustawienia", {u"Osobiste", u"System", u"Połączenia"}}},
        {0x041D, {u"Inställningar", {u"Personligt", u"System", u"Anslutningar"}}},
        {0x0804, {u"设置", {u"个人", u"系统", u"连接"}}},
        {0x0404, {u"設定", {u"個人", u"系統", u"連線"}}},
    };
    // Only the whole code matches: 0x0807 is not listed and gets English, although German is there
    // as 0x0407.
    auto found = texts.find(language);
    return found != texts.end() ? found->second : texts.at(usEnglish);
}

WORD deviceLanguage() {
    registry::RegistryKey key;
    DWORD language = 0;
    // Values above 16 bits are turned away because the cast below would cut them: 0x10407 would
    // pass for 0x0407.
    if (key.open(HKEY_CURRENT_USER, u"MUI") != ERROR_SUCCESS || !key.readDword(u"CurLang", language) ||
        language > 0xFFFF)
        return usEnglish;
    return static_cast<WORD>(language);
}

}  // namespace pelmora::emu::hosts
