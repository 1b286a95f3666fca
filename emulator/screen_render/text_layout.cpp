/*
 * Breaks, shortens and draws text inside a rectangle. In drawText a wrapping style goes through
 * wrapLines; any other keeps the text up to its first line feed and may have it shortened by
 * ellipsized. Widths are measured by lineWidth with the size and weight that are later drawn, so
 * breaks chosen while measuring suit the canvas.
 */
#include "text_layout.h"

namespace pelmora::emu::screen_render {

namespace {

constexpr std::u32string_view dots = U"...";

bool ideograph(char32_t c) { return c >= 0x2E80 && c < 0xFFEF && !(c >= 0xD800 && c < 0xE000); }

// Where a line may end after `text[i]`: after a space, or between ideographs (or between an
// ideograph and other text).
bool breakAfter(std::u32string_view text, std::size_t i) {
    // The last character counts as a break, so wrapLines flushes its final piece, and text[i + 1]
    // below stays in range.
    if (i + 1 >= text.size()) return true;
    return text[i] == U' ' || ideograph(text[i]) || ideograph(text[i + 1]);
}

std::u32string trimmed(std::u32string_view text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == U' ') --end;
    return std::u32string(text.substr(0, end));
}

}  // namespace

int lineWidth(std::u32string_view text, const TextStyle& style) {
    return Fonts::shared().width(text, style.pixels, style.weight);
}

std::vector<std::u32string> wrapLines(std::u32string_view text, int width, const TextStyle& style) {
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    // With <= an empty text still gives one empty line, and "a\n" gives "a" and "". The result is
    // never empty, which drawText needs when it takes lines.size() - 1.
    while (start <= text.size()) {
        std::size_t end = text.find(U'\n', start);
        if (end == std::u32string_view::npos) end = text.size();
        std::u32string_view paragraph = text.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == U'\r') paragraph.remove_suffix(1);
        // Greedy: the longest run of pieces, each ending where a line may end, that fits.
        std::u32string line;
        std::u32string piece;
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            piece += paragraph[i];
            if (!breakAfter(paragraph, i)) continue;
            // Trailing spaces do not count towards the width. At 10 pixels a character and width
            // 50, "ab cd ef" gives "ab cd" (50, fits), then "ef" would make 80 and opens a new
            // line. An empty line takes any piece, so a word that is too wide stays whole.
            if (!line.empty() && lineWidth(trimmed(line + piece), style) > width) {
                lines.push_back(trimmed(line));
                line.clear();
                // Spaces that open a line are not drawn.
                std::size_t first = 0;
                while (first < piece.size() && piece[first] == U' ') ++first;
                piece.erase(0, first);
            }
            line += piece;
            piece.clear();
        }
        lines.push_back(trimmed(line));
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

// Drops one character at a time from the end and measures again with the dots. Spaces before the
// dots go too, and the result is empty when not even the dots fit.
std::u32string ellipsized(std::u32string_view text, int width, const TextStyle& style) {
    if (lineWidth(text, style) <= width) return std::u32string(text);
    std::u32string kept(text);
    while (!kept.empty()) {
        kept.pop_back();
        if (lineWidth(trimmed(kept) + std::u32string(dots), style) <= width) return trimmed(kept) + std::u32string(dots);
    }
    return lineWidth(dots, style) <= width ? std::u32string(dots) : std::u32string();
}

bool drawText(Canvas& canvas, const Rect& box, std::u32string_view text, const TextStyle& style) {
    auto& fonts = Fonts::shared();
    const int ascent = fonts.ascent(style.pixels), lineHeight = fonts.lineHeight(style.pixels);
    bool fits = true;
    std::vector<std::u32string> lines;
    if (style.wrap) {
        lines = wrapLines(text, box.width, style);
    } else {
        std::u32string line(text.substr(0, text.find(U'\n')));
        if (line.size() != text.size()) fits = false;
        if (style.ellipsis) {
            auto shortened = ellipsized(line, box.width, style);
            if (shortened != line) fits = false;
            line = std::move(shortened);
        }
        lines.push_back(std::move(line));
    }
    const Rect saved = canvas.clip();
    // Intersecting keeps a caller's narrower clip in force; the saved one is put back before
    // returning.
    canvas.setClip(saved.intersect(box));
    int top = box.y;
    // A box 20 high with 13-pixel lines starts the text 3 down. A box lower than the line gives a
    // negative offset, so the clip cuts both top and bottom.
    if (!style.wrap && style.middle) top = box.y + (box.height - lineHeight) / 2;
    for (const auto& line : lines) {
        const int width = lineWidth(line, style);
        if (width > box.width) fits = false;
        int x = box.x;
        if (style.align == Align::centre) x = box.x + (box.width - width) / 2;
        else if (style.align == Align::right) x = box.right() - width;
        canvas.text(x, top + ascent, line, style.pixels, style.weight, style.colour);
        top += lineHeight;
    }
    // The last line may lose part of its descent, as a control of one line's height shows it.
    if (style.wrap && int(lines.size() - 1) * lineHeight + ascent > box.height) fits = false;
    canvas.setClip(saved);
    return fits;
}

std::u32string withoutMnemonics(std::u32string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the mark and copies the next character unexamined, so "A&&B" becomes "A&B". An "&"
        // at the very end has nothing to mark and is kept.
        if (text[i] == U'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

}  // namespace pelmora::emu::screen_render
