// Code pages: the mapping between a page's bytes and UTF-16 text, and the device's ANSI code
// page that CP_ACP stands for. The ANSI page is a process-wide setting of the emulator.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base.h"

namespace pelmora::emu {

class CodePage {
public:
    virtual ~CodePage() = default;
    virtual UINT number() const = 0;

    // Characters the page has no bytes for become `defaultChar` and set `usedDefault`;
    // unpaired surrogates set `invalid` (a page that cannot flag them uses the default too).
    virtual std::string encode(std::u16string_view text, std::string_view defaultChar,
                               bool& usedDefault, bool& invalid) const = 0;
    // Bytes that are no character of the page decode to U+FFFD and set `invalid`.
    virtual std::u16string decode(std::string_view bytes, bool& invalid) const = 0;
    // The page's own default character, used when the caller gives none.
    virtual std::string_view defaultChar() const { return "?"; }
    virtual bool isUtf8() const { return false; }
};

// The page for a code page number, CP_ACP and CP_OEMCP meaning the ANSI page; null when the
// emulator does not know the page.
std::shared_ptr<const CodePage> codePage(UINT number);

// Windows-1252 until set otherwise. Throws std::invalid_argument for an unknown page.
void setAnsiCodePage(UINT number);
UINT ansiCodePage();

// ANSI text to and from WCHAR text, for the runtime's narrow %hs/%hc conversions.
std::u16string decodeAnsi(std::string_view bytes);
std::string encodeAnsi(std::u16string_view text);

}  // namespace pelmora::emu
