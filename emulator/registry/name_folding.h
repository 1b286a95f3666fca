// Case-insensitive comparison of registry names: every name is folded to one canonical case
// before it is compared, while the stored name keeps the case it was first created with.
//
// The folding is part of the registry file's format (folded names are stored and indexed), so
// it is a fixed table of our own rather than whatever the host's locale says: ASCII, Latin-1,
// Latin Extended-A, Latin Extended Additional, Greek, Cyrillic, Armenian and the fullwidth
// Latin letters map lower to upper case; everything else compares exactly.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::emu::registry {

char16_t foldCase(char16_t unit);
std::u16string foldName(std::u16string_view name);

}  // namespace pelmora::emu::registry
