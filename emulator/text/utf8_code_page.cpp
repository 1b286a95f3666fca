// UTF-8, the emulator's own coder rather than iconv, so that malformed input is replaced
// exactly: each maximal ill-formed subsequence becomes one U+FFFD, and an unpaired surrogate
// is encoded as U+FFFD.
#include "code_page_kinds.h"
#include "text/utf.h"

namespace pelmora::emu {

namespace {

class Utf8CodePage final : public CodePage {
public:
    UINT number() const override { return 65001; }
    bool isUtf8() const override { return true; }

    std::string encode(std::u16string_view text, std::string_view, bool&,
                       bool& invalid) const override {
        return encodeUtf8(text, invalid);
    }

    std::u16string decode(std::string_view bytes, bool& invalid) const override {
        auto decoded = decodeUtf8(bytes);
        if (decoded.firstInvalid) invalid = true;
        return std::move(decoded.text);
    }
};

}  // namespace

std::shared_ptr<const CodePage> makeUtf8CodePage() { return std::make_shared<Utf8CodePage>(); }

}  // namespace pelmora::emu
