// Every rule by which the emulator compares names without regard to case. Each kind of name
// has one rule, as on the device, and the rules differ on purpose.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::emu {

// Names of files, modules and message queues, and the wide runtime's _wcsicmp: A-Z fold to
// a-z, and nothing else does.
char16_t foldAscii(char16_t c);
std::u16string foldedAscii(std::u16string_view text);
bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// Resource names and window class names: a-z become A-Z. Names are ordered in their upper
// case form, as resource directories sort them, so this is not the same as foldedAscii for
// the characters between 'Z' and 'a'.
std::u16string upperCasedAscii(std::u16string_view text);

// Registry names: every name is folded to one canonical case before it is compared, while the
// stored name keeps the case it was first created with.
//
// The folding is part of the registry file's format (folded names are stored and indexed), so
// it is a fixed table of our own rather than whatever the host's locale says: ASCII, Latin-1,
// Latin Extended-A, Latin Extended Additional, Greek, Cyrillic, Armenian and the fullwidth
// Latin letters map lower to upper case; everything else compares exactly.
char16_t foldNameUnit(char16_t unit);
std::u16string foldName(std::u16string_view name);

}  // namespace pelmora::emu
