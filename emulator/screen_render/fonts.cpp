/*
 * Turns characters into coverage bitmaps with FreeType and stores them for reuse. The shared
 * object opens three faces when first asked for; glyph then picks a face, sets its size, renders
 * and stores the result under character, size and weight. A face keeps its current size as state,
 * so glyph, ascent and lineHeight set it anew and hold mutex_ while they use it. The characters
 * functions turn encoded text into the code points that glyph takes.
 */
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <stdexcept>
#include <tuple>

#include "text/utf.h"

namespace pelmora::emu::screen_render {

namespace {

// FreeType's 26.6 fixed point has 64 units to the pixel: 11 pixels are 704.
FT_F26Dot6 toFixed(int pixels) { return FT_F26Dot6(pixels) * 64; }
// Half a pixel is added before the fraction is dropped: 6.5 pixels are 416, and (416 + 32) >> 6 is
// 7.
int roundFixed(FT_Pos value) { return int((value + 32) >> 6); }

}  // namespace

struct Fonts::State {
    FT_Library library = nullptr;
    FT_Face regular = nullptr;
    FT_Face bold = nullptr;
    FT_Face fallback = nullptr;
    // A map's entries stay where they are when others are added, so the references glyph returns
    // remain good. A container that moves its entries would break that.
    std::map<std::tuple<char32_t, int, Weight>, Glyph> glyphs;

    ~State() {
        // Faces must go before the library they came from. A null one was not yet opened when the
        // constructor threw.
        for (FT_Face face : {regular, bold, fallback})
            if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    FT_Face open(const char* file) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, file, 0, &face) != 0)
            throw std::runtime_error(std::string("the screen's font ") + file + " cannot be opened");
        return face;
    }

    // The face that has the character: the weight's own, else the CJK face.
    FT_Face faceFor(char32_t character, Weight weight) const {
        FT_Face face = weight == Weight::bold ? bold : regular;
        // Index 0 means that the face lacks the character. If the fallback lacks it too, the
        // weight's own face draws its missing-glyph shape.
        if (FT_Get_Char_Index(face, character) == 0 && FT_Get_Char_Index(fallback, character) != 0) return fallback;
        return face;
    }
};

Fonts::Fonts() : state_(std::make_unique<State>()) {
    if (FT_Init_FreeType(&state_->library) != 0) throw std::runtime_error("FreeType cannot start");
    state_->regular = state_->open(regularFile());
    state_->bold = state_->open(boldFile());
    state_->fallback = state_->open(fallbackFile());
}

Fonts::~Fonts() = default;

Fonts& Fonts::shared() {
    // Built once even when threads race for it; if the constructor throws, the next call tries
    // again.
    static Fonts fonts;
    return fonts;
}

const char* Fonts::regularFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf"; }
const char* Fonts::boldFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"; }
const char* Fonts::fallbackFile() { return "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"; }

const Glyph& Fonts::glyph(char32_t character, int pixels, Weight weight) {
    std::lock_guard lock(mutex_);
    const auto key = std::tuple(character, pixels, weight);
    if (auto found = state_->glyphs.find(key); found != state_->glyphs.end()) return found->second;
    // Stored even when sizing or loading fails: the character then has no width and no bitmap, and
    // is not tried again.
    Glyph made;
    FT_Face face = state_->faceFor(character, weight);
    // At 72 dots to the inch a point is a pixel, so the size is in pixels; width 0 means the same
    // as the height.
    if (FT_Set_Char_Size(face, 0, toFixed(pixels), 72, 72) == 0 &&
        FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        made.advance = roundFixed(slot->advance.x);
        made.left = slot->bitmap_left;
        made.top = slot->bitmap_top;
        made.width = int(slot->bitmap.width);
        made.height = int(slot->bitmap.rows);
        made.coverage.resize(std::size_t(made.width) * std::size_t(made.height));
        // FreeType's rows lie pitch bytes apart, which can be more than the width; coverage is
        // packed without gaps.
        for (int y = 0; y < made.height; ++y)
            for (int x = 0; x < made.width; ++x)
                made.coverage[std::size_t(y) * std::size_t(made.width) + std::size_t(x)] =
                    slot->bitmap.buffer[y * slot->bitmap.pitch + x];
    }
    return state_->glyphs.emplace(key, std::move(made)).first->second;
}

int Fonts::ascent(int pixels) {
    std::lock_guard lock(mutex_);
    FT_Set_Char_Size(state_->regular, 0, toFixed(pixels), 72, 72);
    return roundFixed(state_->regular->size->metrics.ascender);
}

int Fonts::lineHeight(int pixels) {
    std::lock_guard lock(mutex_);
    FT_Set_Char_Size(state_->regular, 0, toFixed(pixels), 72, 72);
    return roundFixed(state_->regular->size->metrics.height);
}

// Takes no lock itself: glyph locks mutex_, which cannot be locked twice by one thread.
int Fonts::width(std::u32string_view text, int pixels, Weight weight) {
    int total = 0;
    for (char32_t c : text) total += glyph(c, pixels, weight).advance;
    return total;
}

std::u32string characters(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the low half is then
            // skipped.
            out += char32_t(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            out += U'\uFFFD';
        } else {
            out += unit;
        }
    }
    return out;
}

std::u32string characters(std::string_view utf8) { return characters(fromUtf8(utf8)); }

}  // namespace pelmora::emu::screen_render
