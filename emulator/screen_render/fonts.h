// The screen's typeface, rasterised with FreeType: a condensed humanist sans whose widths at the
// device's pixel sizes come close to those of the device's own dialog face, with a CJK face
// behind it for the characters the first lacks. Glyphs are hinted and their advances whole
// pixels, as the device's text output places them; there is no kerning.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::emu::screen_render {

enum class Weight { regular, bold };

struct Glyph {
    int advance = 0;         // pixels to the next glyph's origin
    int left = 0, top = 0;   // of the bitmap, from the origin on the baseline (top is up)
    int width = 0, height = 0;
    std::vector<std::uint8_t> coverage;  // width * height, 0..255, rows from the top
};

class Fonts {
public:
    // The shared set; the font files are opened on first use. Throws std::runtime_error naming a
    // font file that cannot be opened.
    static Fonts& shared();

    // Where the faces are read from.
    static const char* regularFile();
    static const char* boldFile();
    static const char* fallbackFile();

    // The glyph of a character at a pixel size (the em square's height). Glyphs stay valid for
    // the life of the process.
    const Glyph& glyph(char32_t character, int pixels, Weight weight);
    // Ascent above the baseline and the distance from one line to the next.
    int ascent(int pixels);
    int lineHeight(int pixels);

    int width(std::u32string_view text, int pixels, Weight weight);

    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

private:
    Fonts();
    struct State;
    std::unique_ptr<State> state_;
    std::mutex mutex_;
};

// UTF-16 or UTF-8 text as characters (an unpaired surrogate or a bad byte becomes U+FFFD).
std::u32string characters(std::u16string_view text);
std::u32string characters(std::string_view utf8);

}  // namespace pelmora::emu::screen_render
