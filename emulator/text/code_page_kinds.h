// The kinds of code page the emulator knows; code_pages.cpp picks one by number.
#pragma once

#include <memory>

#include "code_pages.h"

namespace pelmora::emu {

std::shared_ptr<const CodePage> makeUtf8CodePage();
// A page that the host's iconv knows, under the name it gives iconv; null when iconv does not
// know it or it is a stateful page.
std::shared_ptr<const CodePage> makeIconvCodePage(UINT number);

}  // namespace pelmora::emu
