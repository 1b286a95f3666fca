// UTF-16 text of the platform to and from UTF-8: the host's text, and the device's code page
// 65001. One encoder and one decoder serve both.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::emu {

// An unpaired surrogate is encoded as U+FFFD and sets `invalid`.
std::string encodeUtf8(std::u16string_view text, bool& invalid);
// Each maximal ill-formed subsequence (a byte that opens no sequence, or the longest start of
// one that breaks off) becomes one U+FFFD; overlong forms, encoded surrogates and anything
// above U+10FFFF are ill-formed. `firstInvalid` is the offset where the first one starts.
struct Utf8Decoding {
    std::u16string text;
    std::optional<std::size_t> firstInvalid;
};
Utf8Decoding decodeUtf8(std::string_view bytes);

// The same for text that is shown or stored, where a replacement is all that is needed.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

}  // namespace pelmora::emu
