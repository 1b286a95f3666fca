/*
 * Paints the handheld's screen from a JSON view of its windows. renderScreen makes the canvas and
 * hands it to a Painter, or writes one line of text when the power is off. Painter::screen fixes
 * the order from back to front: the Today screen if nothing covers it, the windows as listed, the
 * navigation bar, the wait cursor. topLevel picks a drawing method by kind, and children and
 * control walk down the tree, narrowing the clip at each step. Text that does not fit is listed
 * under windowName_, which is therefore set before a window's text is drawn.
 */
#include "screen_painter.h"
#include "window/control_kinds.h"
#include "window/message_box_answers.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "text_layout.h"

namespace pelmora::emu::screen_render {

namespace {

using nlohmann::json;

constexpr Colour white = 0xFFFFFF, black = 0x000000, grey = 0x808080, face = 0xD4D0C8;
constexpr Colour highlight = 0x1D52B8, todayTop = 0xE8F0FC;
// Used by both the navigation bar and the menu bar, so that the two match.
const std::vector<Canvas::Stop> barGradient{{0.0, 0x3C7BE0}, {0.55, 0x1D52B8}, {1.0, 0x163F95}};

// Window styles the drawing follows.
constexpr std::uint32_t staticTypeMask = 0x1F, staticLeftNoWrap = 0x0C, staticSimple = 0x0B;
constexpr std::uint32_t staticNoPrefix = 0x80, staticCentreImage = 0x200;
constexpr std::uint32_t buttonMultiLine = 0x2000;
constexpr std::uint32_t disabledStyle = 0x08000000;

// A value that is not an object gives an empty rectangle, and a side left out counts as 0.
Rect rectOf(const json& value) {
    if (!value.is_object()) return {};
    return {value.value("x", 0), value.value("y", 0), value.value("width", 0), value.value("height", 0)};
}

// A missing key or a value that is not a string gives empty text.
std::u32string textOf(const json& window, const char* key = "text") {
    const auto found = window.find(key);
    return found != window.end() && found->is_string() ? characters(found->get<std::string>()) : std::u32string();
}

// Turns characters back into UTF-8 for the overflow list: U+00D7 takes the second branch and gives
// C3 97.
std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool isMenuBar(const json& window) { return window.value("kind", "") == window::kinds::menuBar; }

class Painter {
public:
    // The unit is 2 when the shorter side has at least 480 pixels, else 1: a 480 by 640 screen
    // doubles the lengths passed through u, a 240 by 320 one does not.
    Painter(Canvas& canvas, std::vector<Overflow>& overflows, const RenderOptions& options)
        : canvas_(canvas), overflows_(overflows), options_(options),
          unit_(std::min(canvas.width(), canvas.height()) >= 480 ? 2 : 1) {}

    void screen(const json& view) {
        const json windows = view.contains("windows") && view["windows"].is_array() ? view["windows"] : json::array();
        // Menu bars do not count as covering, so the Today screen still shows behind one.
        const bool covered = std::any_of(windows.begin(), windows.end(), [](const json& w) { return !isMenuBar(w); });
        if (!covered) today();
        for (const auto& window : windows) topLevel(window, view);
        // Comes after the windows, so it stays on top of whatever reaches into the top of the
        // screen. It also leaves the clip at the whole picture, which the wait cursor needs.
        navigation(view);
        if (view.value("cursor", "") == "wait") waitCursor();
    }

private:
    // The canvas, the list and the options are borrowed, so a Painter must not outlive them.
    Canvas& canvas_;
    std::vector<Overflow>& overflows_;
    const RenderOptions& options_;
    int unit_;
    // The window being drawn, as named in overflow entries.
    std::string windowName_;

    int u(int pixels) const { return pixels * unit_; }
    int fontPixels() const { return u(11); }
    TextStyle style(Colour colour = black, Align align = Align::left, Weight weight = Weight::regular) const {
        TextStyle made;
        made.pixels = fontPixels();
        made.colour = colour;
        made.align = align;
        made.weight = weight;
        return made;
    }

    // When drawText returns false, the text goes into the overflow list with its window, control
    // and box. Draw through this method whatever should be reported.
    void text(const Rect& box, std::u32string_view shown, const TextStyle& how, const std::string& control) {
        if (!drawText(canvas_, box, shown, how)) overflows_.push_back({windowName_, control, utf8(shown), box});
    }

    // Makes names such as "button 5"; a control without an id counts as 0.
    static std::string named(const json& control, const std::string& kind) {
        return kind + " " + std::to_string(control.value("id", 0));
    }

    // ---- The shell ----

    void today() {
        // Starts below the navigation bar's 26 units.
        const Rect area{0, u(26), canvas_.width(), canvas_.height() - u(26)};
        // Just the top two fifths are shaded, and the canvas's own white shows below. On a 240 by
        // 320 screen the area is 294 high and the gradient takes 117 rows.
        canvas_.verticalGradient({area.x, area.y, area.width, area.height * 2 / 5}, {{0.0, todayTop}, {1.0, white}});
        if (options_.date.empty()) return;
        windowName_ = "Today";
        auto how = style(highlight, Align::left, Weight::bold);
        how.middle = false;
        text({u(8), area.y + u(8), area.width - u(16), u(16)}, characters(options_.date), how, "date");
    }

    void navigation(const json& view) {
        const int width = canvas_.width(), height = u(26);
        const json navigation = view.value("navigation", json::object());
        windowName_ = "navigation bar";
        canvas_.setClip({0, 0, canvas_.width(), canvas_.height()});
        canvas_.verticalGradient({0, 0, width, height}, barGradient);
        // The Start flag: four panes.
        const Colour panes[] = {0xF35325, 0x81BC06, 0x05A6F0, 0xFFBA08};
        // With a unit of 1 the flag is 13 pixels high, so it starts (26 - 13) / 2 = 6 down.
        const int pane = u(6), gap = u(1), flagLeft = u(8), flagTop = (height - 2 * pane - gap) / 2;
        // The remainder gives the column and the quotient the row: pane 1 is top right, pane 2
        // bottom left.
        for (int i = 0; i < 4; ++i)
            canvas_.fill({flagLeft + (i % 2) * (pane + gap), flagTop + (i / 2) * (pane + gap), pane, pane}, panes[i]);
        // ok, or the close cross, at the right.
        const bool ok = navigation.value("ok", false);
        const std::u32string done = ok ? U"ok" : U"\u00D7";
        auto doneStyle = style(white, Align::centre, Weight::bold);
        // At least 22 units wide, more when the text with 4 units on either side needs it.
        const int doneWidth = std::max(u(22), lineWidth(done, doneStyle) + u(8));
        const Rect doneBox{width - u(3) - doneWidth, (height - u(20)) / 2, doneWidth, u(20)};
        roundOutline(doneBox, mix(highlight, white, 180));
        text(doneBox, done, doneStyle, "done");
        // Room is given out from the right: first ok or the cross, then the clock if there is one,
        // and the title gets what is left.
        int titleRight = doneBox.x - u(4);
        if (!options_.clock.empty()) {
            const auto clock = characters(options_.clock);
            auto clockStyle = style(white);
            const int clockWidth = lineWidth(clock, clockStyle);
            const Rect clockBox{doneBox.x - u(5) - clockWidth, 0, clockWidth, height};
            text(clockBox, clock, clockStyle, "clock");
            titleRight = clockBox.x - u(5);
        }
        auto titleStyle = style(white, Align::left, Weight::bold);
        titleStyle.pixels = u(12);
        titleStyle.ellipsis = true;
        std::u32string title = textOf(navigation, "title");
        if (title.empty()) title = U"Start";
        // The title starts 8 units past the flag: 8 + 12 + 1 + 8 = 29 with a unit of 1.
        const int titleLeft = flagLeft + 2 * pane + gap + u(8);
        text({titleLeft, 0, titleRight - titleLeft, height}, title, titleStyle, "title");
    }

    // An outline with its corners cut round: the navigation bar's ok.
    void roundOutline(const Rect& box, Colour colour) {
        // The radius is half the shorter side, so the ends are half circles; cx0 and cx1 are the
        // columns of their centres.
        const int r = std::min(box.height, box.width) / 2;
        const int cx0 = box.x + r, cx1 = box.right() - r - 1, cy = box.y + box.height / 2;
        const double outer = r, inner = r - unit_;
        for (int y = box.y; y < box.bottom(); ++y)
            for (int x = box.x; x < box.right(); ++x) {
                // The nearest centre column to this pixel. Between the two centres it is the
                // pixel's own column, so the distance is purely vertical and the edge comes out
                // straight.
                const int cx = x < cx0 ? cx0 : x > cx1 ? cx1 : x;
                // With an even height the middle lies on the border between two rows, with an odd
                // one in the centre of a row. The last term allows for this, so top and bottom
                // match.
                const double d = std::hypot(x + 0.5 - (cx + 0.5), y + 0.5 - (cy + (box.height % 2 ? 0.5 : 0.0)));
                // The outer shape's coverage less the inner one's leaves a ring one unit wide with
                // soft edges. With a radius of 10 and a unit of 1, a distance of 9.5 gives 1 - 0,
                // full ink.
                const double coverage = std::clamp(outer - d + 0.5, 0.0, 1.0) - std::clamp(inner - d + 0.5, 0.0, 1.0);
                canvas_.blend(x, y, colour, int(coverage * 255.0 + 0.5));
            }
    }

    void waitCursor() {
        // A ring of four colours, one to each quarter, in the middle of the screen.
        const double cx = canvas_.width() / 2.0, cy = canvas_.height() / 2.0, outer = u(14), inner = u(10);
        const Colour quarters[] = {0x05A6F0, 0xF35325, 0x81BC06, 0xFFBA08};  // top, right, bottom, left
        // The extra pixel on every side leaves room for the ring's soft edge.
        for (int y = int(cy - outer) - 1; y <= int(cy + outer) + 1; ++y)
            for (int x = int(cx - outer) - 1; x <= int(cx + outer) + 1; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::hypot(dx, dy);
                const double coverage = std::clamp(outer - d + 0.5, 0.0, 1.0) - std::clamp(inner - d + 0.5, 0.0, 1.0);
                // The diagonals divide the quarters, numbered in the order of the array above: dx
                // 12 and dy -3 is more sideways than up, so it is quarter 1, the right.
                const int quarter = std::abs(dy) >= std::abs(dx) ? (dy < 0 ? 0 : 2) : (dx > 0 ? 1 : 3);
                canvas_.blend(x, y, quarters[quarter], int(coverage * 255.0 + 0.5));
            }
    }

    // ---- Top-level windows ----

    void topLevel(const json& window, const json& view) {
        const std::string kind = window.value("kind", "");
        // Each top-level window starts from the whole picture, whatever was drawn before it.
        canvas_.setClip({0, 0, canvas_.width(), canvas_.height()});
        windowName_ = window.value("text", "");
        // A window without text is reported by its kind, and one without a kind by its class.
        if (windowName_.empty()) windowName_ = kind.empty() ? window.value("class", "window") : kind;
        // The kinds handled from here to the input panel draw themselves whole. Anything else,
        // property sheets included, goes on to the common background and children below.
        if (kind == window::kinds::menuBar) return menuBar(window);
        if (kind == window::kinds::messageBox) return messageBox(window);
        if (kind == window::kinds::controlPanel) return controlPanel(window);
        if (kind == window::kinds::comboList) return comboList(window);
        if (kind == window::kinds::inputPanel) return inputPanel(window);
        const Rect rect = rectOf(window["rect"]);
        const json size = view.value("screen", json::object());
        // A dialog as wide as the screen that also fills the height between the two bars of 26
        // units gets no frame. At 240 by 320 a dialog is framed when narrower than 240 or lower
        // than 268.
        const bool framed = window.value("dialog", false) &&
                            (rect.width < size.value("width", 0) || rect.height < size.value("height", 0) - u(52));
        if (framed) shadow(rect, u(2));
        canvas_.fill(rect, white);
        if (framed) canvas_.frame(rect, black, u(1));
        // The tab strip goes under the children, which are drawn over it.
        if (kind == window::kinds::propertySheet) tabs(window);
        children(window, rect);
    }

    // Darkens just the strip that sticks out to the right and below, leaving the rectangle itself
    // alone. An alpha of 89 turns white into 166 in each channel.
    void shadow(const Rect& rect, int offset) {
        const Rect saved = canvas_.clip();
        for (int y = rect.y + offset; y < rect.bottom() + offset; ++y)
            for (int x = rect.x + offset; x < rect.right() + offset; ++x)
                if (!rect.contains(x, y)) canvas_.blend(x, y, black, 89);
        canvas_.setClip(saved);
    }

    void children(const json& window, const Rect& within) {
        if (!window.contains("children")) return;
        for (const auto& child : window["children"]) {
            const Rect saved = canvas_.clip();
            // Clips nest: a child is cut to its parent and to whatever already cut the parent. The
            // old clip is put back before the next sibling. Rectangles are in screen coordinates
            // at any depth, so no offset is added.
            canvas_.setClip(saved.intersect(within));
            control(child);
            canvas_.setClip(saved);
        }
    }

    void control(const json& control) {
        const std::string kind = control.value("kind", "");
        const Rect rect = rectOf(control["rect"]);
        // Drawn grey when disabled itself: a dialog disabled under a modal one that it owns keeps
        // the looks of its controls, as on the device.
        const bool enabled = control.contains("style") ? (control.value("style", 0u) & disabledStyle) == 0
                                                       : control.value("enabled", true);
        // The comparisons pick the drawing method; a kind that matches none of them is a plain
        // white area that may still have children.
        if (kind == window::kinds::button || kind == window::kinds::defaultButton) button(control, rect, enabled, kind == window::kinds::defaultButton);
        else if (kind == window::kinds::checkBox) checkBox(control, rect, enabled);
        else if (kind == window::kinds::staticText) staticText(control, rect, enabled);
        else if (kind == window::kinds::edit) edit(control, rect, enabled);
        else if (kind == window::kinds::comboBox) combo(control, rect, enabled);
        else if (kind == window::kinds::listView) list(control, rect, enabled);
        else if (kind == window::kinds::comboList) comboList(control);
        else canvas_.fill(rect, white);
        // A list view and a combo box draw their contents from their own fields, so their child
        // windows are left out.
        if (kind != window::kinds::listView && kind != window::kinds::comboBox) children(control, rect);
    }

    // ---- Controls ----

    void button(const json& control, const Rect& rect, bool enabled, bool isDefault) {
        const bool pressed = control.value("pressed", false);
        // Disabled wins over pressed for the ink.
        const Colour ink = !enabled ? grey : pressed ? white : black;
        canvas_.fill(rect.inset(u(1)), pressed ? highlight : white);
        // The default button is told apart by a border twice as thick.
        const int border = isDefault ? u(2) : u(1);
        canvas_.frame(rect, enabled ? black : grey, border);
        // The corners, cut round by a pixel.
        for (const auto& [x, y] : {std::pair{rect.x, rect.y}, {rect.right() - 1, rect.y}, {rect.x, rect.bottom() - 1},
                                   {rect.right() - 1, rect.bottom() - 1}})
            canvas_.fill({x, y, 1, 1}, white);
        auto how = style(ink, Align::centre);
        how.wrap = (control.value("style", 0u) & buttonMultiLine) != 0;
        const Rect inner = rect.inset(border + u(1));
        if (how.wrap) {
            // The text is wrapped here first to learn its height, so that the block can be
            // centred: two lines of 13 pixels in an inner height of 40 start 7 down. Text taller
            // than the button starts at its top, not above it. The width and style must be those
            // used for drawing, or the line count could differ.
            const auto lines = wrapLines(withoutMnemonics(textOf(control)), inner.width, how);
            const int height = int(lines.size()) * Fonts::shared().lineHeight(how.pixels);
            text({inner.x, inner.y + std::max(0, (inner.height - height) / 2), inner.width, inner.height},
                 withoutMnemonics(textOf(control)), how, named(control, "button"));
        } else {
            text(inner, withoutMnemonics(textOf(control)), how, named(control, "button"));
        }
    }

    void checkBox(const json& control, const Rect& rect, bool enabled) {
        const int side = u(11);
        // Centred on the control's height: a box of 11 in a control 20 high starts 4 down.
        const Rect box{rect.x, rect.y + (rect.height - side) / 2, side, side};
        canvas_.fill(box, white);
        canvas_.frame(box, enabled ? black : grey, u(1));
        if (control.value("checked", false)) tick(box.inset(u(2)), enabled ? black : grey);
        // The label gets what is left of the control, from 4 units after the box to the right
        // edge.
        const Rect label{box.right() + u(4), rect.y, rect.right() - box.right() - u(4), rect.height};
        text(label, withoutMnemonics(textOf(control)), style(enabled ? black : grey), named(control, "check box"));
    }

    // A tick: down from the left, then up to the top right.
    void tick(const Rect& area, Colour colour) {
        const int thick = std::max(2, u(2));
        // The low point lies three eighths across. In an area of 7 by 7 that is column 2; the left
        // end is 3 pixels higher and the right end 6 higher, at the area's top row.
        const int lowX = area.x + area.width * 3 / 8, lowY = area.bottom() - 1;
        for (int x = area.x; x < area.right(); ++x) {
            int y;
            // The max with 1, here and in the other branch, keeps a very narrow area from dividing
            // by zero.
            if (x <= lowX) y = lowY - (lowX - x) * (area.height / 2) / std::max(1, lowX - area.x);
            else y = lowY - (x - lowX) * (area.height - 1) / std::max(1, area.right() - 1 - lowX);
            // The stroke thickens upwards from y, so its lowest pixel stays inside the area.
            canvas_.fill({x, y - thick + 1, 1, thick}, colour);
        }
    }

    void staticText(const json& control, const Rect& rect, bool enabled) {
        const std::uint32_t styleBits = control.value("style", 0u);
        // The low five bits hold one type number and not separate flags, so it is compared as a
        // whole.
        const std::uint32_t type = styleBits & staticTypeMask;
        const std::string align = control.value("align", "left");
        auto how = style(enabled ? black : grey,
                         align == "right" ? Align::right : align == "center" ? Align::centre : Align::left);
        // Broken into lines from the top; one line in the middle with SS_CENTERIMAGE.
        how.middle = (styleBits & staticCentreImage) != 0;
        // The two single-line types stay on one line, as does text centred in height.
        how.wrap = type != staticLeftNoWrap && type != staticSimple && !how.middle;
        // With the no-prefix style the text is shown just as the view gives it.
        const auto shown = (styleBits & staticNoPrefix) ? textOf(control) : withoutMnemonics(textOf(control));
        text(rect, shown, how, named(control, "static"));
    }

    void edit(const json& control, const Rect& rect, bool enabled) {
        canvas_.fill(rect, white);
        const bool focused = control.value("focused", false);
        // Grey for a disabled edit wins over the focus colour.
        canvas_.frame(rect, !enabled ? grey : focused ? highlight : black, u(1));
        std::u32string shown = textOf(control);
        // A password edit shows one star for each character, whatever the view holds.
        if (control.value("password", false)) shown = std::u32string(shown.size(), U'*');
        // The text is kept 3 units from the sides and 1 from the top and bottom; the clip set
        // below cuts whatever is longer.
        const Rect inner{rect.x + u(3), rect.y + u(1), rect.width - u(6), rect.height - u(2)};
        const Rect saved = canvas_.clip();
        canvas_.setClip(saved.intersect(inner));
        auto how = style(enabled ? black : grey);
        const int width = lineWidth(shown, how);
        const int lineHeight = Fonts::shared().lineHeight(how.pixels);
        const int top = inner.y + (inner.height - lineHeight) / 2;
        // The view has one flag for the selection, so the whole text is drawn as selected. Empty
        // text has nothing to highlight.
        if (control.value("selected", false) && !shown.empty()) {
            canvas_.fill({inner.x, top, width, lineHeight}, highlight);
            how.colour = white;
        }
        // An edit's text runs on past its box; the box shows its start. That is no fault of a
        // translation, so it is not listed.
        drawText(canvas_, {inner.x, top, std::max(inner.width, width), lineHeight}, shown, how);
        // The caret stands right after the last character and is hidden while text is selected.
        // When the text is wider than the box, it falls outside the clip and does not show.
        if (focused && !control.value("selected", false)) canvas_.fill({inner.x + width, top, 1, lineHeight}, black);
        canvas_.setClip(saved);
    }

    void combo(const json& control, const Rect& rect, bool enabled) {
        // Closed, whatever height the control was given: its list is a popup of its own.
        const Rect closed{rect.x, rect.y, rect.width, std::min(rect.height, u(20))};
        canvas_.fill(closed, white);
        canvas_.frame(closed, enabled ? black : grey, u(1));
        const int arrowWidth = u(13);
        const Rect arrow{closed.right() - arrowWidth, closed.y, arrowWidth, closed.height};
        canvas_.fill({arrow.x, arrow.y, u(1), arrow.height}, enabled ? black : grey);
        triangle(arrow, enabled ? black : grey);
        const json entries = control.value("entries", json::array());
        const int selection = control.value("selection", -1);
        // A selection of -1, or one past the entries, leaves the box blank.
        if (selection >= 0 && selection < int(entries.size()) && entries[std::size_t(selection)].is_string()) {
            // Stops a unit before the arrow: a box 100 wide at x 0 has its arrow at 87, so the
            // text runs from 3 to 86.
            const Rect inner{closed.x + u(3), closed.y, arrow.x - closed.x - u(4), closed.height};
            text(inner, characters(entries[std::size_t(selection)].get<std::string>()), style(enabled ? black : grey),
                 named(control, "combo box"));
        }
    }

    void triangle(const Rect& area, Colour colour) {
        const int half = u(3), cx = area.x + area.width / 2 + unit_ / 2, top = area.y + area.height / 2 - half / 2 - 1;
        // Each row is two pixels narrower than the one above: with half at 3 the widths are 7, 5,
        // 3 and 1, so the triangle points down.
        for (int row = 0; row <= half; ++row) canvas_.fill({cx - (half - row), top + row, 2 * (half - row) + 1, 1}, colour);
    }

    // Draws a combo's list both as a window of its own and as a child control, so it reads its
    // rectangle from the view itself.
    void comboList(const json& window) {
        const Rect rect = rectOf(window["rect"]);
        canvas_.fill(rect, white);
        canvas_.frame(rect, black, u(1));
        const int rowHeight = window.value("rowHeight", u(16));
        const int first = window.value("firstEntry", 0), selection = window.value("selection", -1);
        const json entries = window.value("entries", json::array());
        const Rect saved = canvas_.clip();
        // Keeps the rows inside the frame; the last one may be cut through.
        canvas_.setClip(saved.intersect(rect.inset(u(1))));
        int y = rect.y + u(1);
        // Drawing starts with the first visible entry, but i goes on counting from the start of
        // the list, as the selection does. With firstEntry 3, entry 5 is the third row. The loop
        // stops at the bottom edge, so hidden entries are not drawn or reported as overflowing.
        for (int i = std::max(0, first); i < int(entries.size()) && y < rect.bottom(); ++i, y += rowHeight) {
            const Rect row{rect.x + u(1), y, rect.width - u(2), rowHeight};
            const bool selected = i == selection;
            if (selected) canvas_.fill(row, highlight);
            if (entries[std::size_t(i)].is_string())
                text({row.x + u(2), row.y, row.width - u(4), row.height}, characters(entries[std::size_t(i)].get<std::string>()),
                     style(selected ? white : black), named(window, "combo list") + " entry " + std::to_string(i));
        }
        canvas_.setClip(saved);
    }

    void list(const json& control, const Rect& rect, bool enabled) {
        canvas_.fill(rect, white);
        canvas_.frame(rect, enabled ? black : grey, u(1));
        const Rect inner = rect.inset(u(1));
        const Rect saved = canvas_.clip();
        canvas_.setClip(saved.intersect(inner));
        const json columns = control.value("columns", json::array());
        // A list without columns has no header, and its rows start at the top.
        const int headerHeight = columns.empty() ? 0 : control.value("headerHeight", u(18));
        const int rowHeight = control.value("rowHeight", u(16));
        auto cellStyle = style(enabled ? black : grey);
        cellStyle.ellipsis = true;
        // Moves along the header; after the loop it holds the right edge of the last column, which
        // the rest of the header and the selected rows use.
        int x = inner.x;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int width = columns[c].value("width", 0);
            const Rect cell{x, inner.y, width, headerHeight};
            canvas_.fill(cell, face);
            // Grey at the bottom and right and white at the top make the cell look raised.
            canvas_.fill({cell.x, cell.bottom() - u(1), cell.width, u(1)}, grey);
            canvas_.fill({cell.right() - u(1), cell.y, u(1), cell.height}, grey);
            canvas_.fill({cell.x, cell.y, cell.width - u(1), u(1)}, white);
            text({cell.x + u(3), cell.y, cell.width - u(7), cell.height - u(1)}, textOf(columns[c]), cellStyle,
                 named(control, "list view") + " header " + std::to_string(c));
            x += width;
        }
        // Carries the header on to the right edge when the columns do not reach it.
        if (!columns.empty() && x < inner.right()) {
            canvas_.fill({x, inner.y, inner.right() - x, headerHeight}, face);
            canvas_.fill({x, inner.y + headerHeight - u(1), inner.right() - x, u(1)}, grey);
        }
        const json rows = control.value("rows", json::array());
        int y = inner.y + headerHeight;
        for (std::size_t r = std::size_t(std::max(0, control.value("topRow", 0))); r < rows.size() && y < inner.bottom();
             ++r, y += rowHeight) {
            const bool selected = rows[r].value("selected", false);
            const json cells = rows[r].value("cells", json::array());
            int left = inner.x;
            // The selection is as wide as the columns together: widths 60 and 80 fill 140 pixels,
            // even in a wider list. Without columns it takes the full inner width.
            const int total = columns.empty() ? inner.width : x - inner.x;
            if (selected) canvas_.fill({inner.x, y, total, rowHeight}, enabled ? highlight : grey);
            auto rowStyle = cellStyle;
            if (selected) rowStyle.colour = white;
            // Without columns just the first cell is drawn, across the full width; with them,
            // cells beyond the last column are skipped.
            for (std::size_t c = 0; c < cells.size() && (columns.empty() ? c == 0 : c < columns.size()); ++c) {
                const int width = columns.empty() ? inner.width : columns[c].value("width", 0);
                if (cells[c].is_string())
                    text({left + u(3), y, width - u(7), rowHeight}, characters(cells[c].get<std::string>()), rowStyle,
                         named(control, "list view") + " row " + std::to_string(r) + " cell " + std::to_string(c));
                // Also moves on past a cell that holds no string, so that later cells stay under
                // their headers.
                left += width;
            }
        }
        canvas_.setClip(saved);
    }

    // ---- Property sheets, menu bars, menus, message boxes, the control panel ----

    void tabs(const json& sheet) {
        const Rect rect = rectOf(sheet["rect"]);
        const json titles = sheet.value("tabs", json::array());
        const json given = sheet.value("tabRects", json::array());
        const int active = sheet.value("activeTab", 0);
        tabStrip(rect, titles, given, active, "tab");
    }

    void tabStrip(const Rect& rect, const json& titles, const json& given, int active, const std::string& name) {
        const int height = u(20);
        // The strip sits at the bottom edge of the rectangle given, not at its top.
        const Rect strip{rect.x, rect.bottom() - height, rect.width, height};
        canvas_.fill(strip, white);
        canvas_.fill({strip.x, strip.y, strip.width, u(1)}, black);
        int left = strip.x;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            const auto title = titles[i].is_string() ? characters(titles[i].get<std::string>()) : std::u32string();
            auto how = style(black, Align::centre);
            // A tab without a given rectangle is as wide as its title and 12 units more, and
            // starts where the one before it ended.
            Rect tab{left, strip.y, lineWidth(title, style()) + u(12), height};
            if (i < given.size()) tab = rectOf(given[i]);
            if (int(i) == active) {
                // The active tab starts at the strip's top and so wipes out the black line there,
                // joining the page above. The others start a unit lower and leave the line whole.
                canvas_.fill({tab.x, tab.y, tab.width, tab.height}, white);
            } else {
                canvas_.fill({tab.x, tab.y + u(1), tab.width, tab.height - u(1)}, face);
            }
            canvas_.fill({tab.right() - u(1), tab.y + u(1), u(1), tab.height - u(1)}, grey);
            text({tab.x + u(3), tab.y + u(1), tab.width - u(6), tab.height - u(1)}, title, how, name + " " + std::to_string(i));
            // Follows given rectangles too, so a tab laid out here carries on from the last one
            // given.
            left = tab.right();
        }
    }

    void menuBar(const json& bar) {
        const Rect rect = rectOf(bar["rect"]);
        canvas_.verticalGradient(rect, barGradient);
        const int panel = u(36);
        // Each soft key gets half of what the middle panel leaves: (240 - 36) / 2 = 102.
        const int side = (rect.width - panel) / 2;
        const json keys = bar.value("softKeys", json::array());
        const json keyRects = bar.value("keyRects", json::array());
        const Rect defaults[] = {{rect.x, rect.y, side, rect.height}, {rect.right() - side, rect.y, side, rect.height}};
        for (std::size_t i = 0; i < 2; ++i) {
            const Rect key = i < keyRects.size() ? rectOf(keyRects[i]) : defaults[i];
            // A bar may have fewer than two keys; the place of a missing one shows the bare
            // gradient.
            if (i >= keys.size()) continue;
            // A disabled key's text is a blend of the bar's blue and white, 115 of 255 towards
            // white.
            auto how = style(keys[i].value("enabled", false) ? white : mix(highlight, white, 115), Align::centre, Weight::bold);
            how.pixels = u(12);
            text(key.inset(u(2)), withoutMnemonics(textOf(keys[i])), how, "soft key " + std::to_string(i));
        }
        // Takes what the two sides leave, with any odd pixel: a bar 241 wide gives 102, 37 and
        // 102.
        const Rect sip{rect.x + side, rect.y, rect.width - 2 * side, rect.height};
        const Colour line = mix(highlight, white, 77);
        canvas_.fill({sip.x, sip.y, u(1), sip.height}, line);
        canvas_.fill({sip.right() - u(1), sip.y, u(1), sip.height}, line);
        inputPanelButton(sip);
        // An index into the soft keys; -1 means that no menu is open. The menu is drawn with its
        // bar, so it covers the windows listed before the bar.
        const int open = bar.value("openMenu", -1);
        if (open >= 0 && open < int(keys.size()) && keys[std::size_t(open)].contains("menu"))
            popupMenus(bar, keys[std::size_t(open)]["menu"], open, rect);
    }

    // The soft keyboard the input-panel button opens: its keys where the window system has them.
    void inputPanel(const json& panel) {
        const Rect rect = rectOf(panel["rect"]);
        canvas_.fill(rect, face);
        canvas_.fill({rect.x, rect.y, rect.width, u(1)}, grey);
        const int pressed = panel.value("pressedKey", -1);
        const json keys = panel.value("keys", json::array());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Insetting both of two keys that touch leaves a gap of 2 units between them.
            const Rect key = rectOf(keys[i]["rect"]).inset(u(1));
            const bool down = int(i) == pressed;
            canvas_.fill(key, down ? highlight : white);
            canvas_.frame(key, grey, u(1));
            text(key, characters(keys[i].value("text", "")), style(down ? white : black, Align::centre),
                 "input panel key " + std::to_string(i));
        }
    }

    // A keyboard: a rounded outline, two rows of keys and a space bar.
    void inputPanelButton(const Rect& area) {
        // Centred in its area: in one of 36 by 26 the keyboard of 22 by 14 starts 7 across and 6
        // down.
        const Rect board{area.x + (area.width - u(22)) / 2, area.y + (area.height - u(14)) / 2, u(22), u(14)};
        canvas_.frame(board, white, u(1));
        // The upper keys start at 3, 7, 11 and 15 units; the lower three at 5, 9 and 13, shifted
        // by half a step.
        for (int k = 0; k < 4; ++k) canvas_.fill({board.x + u(3 + 4 * k), board.y + u(3), u(2), u(2)}, white);
        for (int k = 0; k < 3; ++k) canvas_.fill({board.x + u(5 + 4 * k), board.y + u(7), u(2), u(2)}, white);
        canvas_.fill({board.x + u(6), board.y + u(10), u(10), u(1)}, white);
    }

    void popupMenus(const json& bar, const json& first, int key, const Rect& barRect) {
        const json levels = bar.value("menuRects", json::array());
        const json path = bar.value("openPath", json::array());
        // Walks down the open menus by pointer, without copying, so `first` must live until the
        // loop ends.
        const json* items = &first;
        Rect anchor{barRect.x, barRect.y, barRect.width, 0};
        for (std::size_t level = 0; items && items->is_array(); ++level) {
            // Rows: the window system's when it gives them, else laid out as it lays them out.
            std::vector<Rect> rows;
            if (level < levels.size())
                for (const auto& row : levels[level]) rows.push_back(rectOf(row));
            // Given rows are used just when there is one for every item; otherwise this level is
            // laid out here, so that rows[i] exists for each item.
            if (rows.size() != items->size()) rows = menuRows(*items, key, barRect, anchor, level);
            // An empty menu has no first row to take the outline from.
            if (rows.empty()) break;
            // The outline runs from the top of the first row to the bottom of the last, with the
            // first row's width.
            Rect whole = rows.front();
            for (const auto& row : rows) whole.height = row.bottom() - whole.y;
            shadow(whole, u(2));
            canvas_.fill(whole, white);
            canvas_.frame(whole, black, u(1));
            // The open path holds one item index for each level. Past its end the largest size_t
            // stands for no choice, as it equals no item's index.
            const std::size_t chosen = level < path.size() ? path[level].get<std::size_t>() : std::size_t(-1);
            for (std::size_t i = 0; i < items->size(); ++i) {
                const json& item = (*items)[i];
                const Rect row = rows[i];
                if (item.value("separator", false)) {
                    canvas_.fill({row.x + u(1), row.y + row.height / 2, row.width - u(2), u(1)}, grey);
                    continue;
                }
                const bool enabled = item.value("enabled", true);
                if (i == chosen) canvas_.fill({row.x + u(1), row.y, row.width - u(2), row.height}, highlight);
                text({row.x + u(8), row.y, row.width - u(16), row.height}, withoutMnemonics(textOf(item)),
                     style(!enabled ? grey : i == chosen ? white : black),
                     "menu of soft key " + std::to_string(key) + " item " + std::to_string(i));
                if (item.contains("items")) triangleRight({row.right() - u(8), row.y, u(6), row.height}, black);
            }
            // Goes deeper just when the chosen item has a menu of its own; its row becomes the
            // anchor that the next level opens beside.
            if (chosen >= items->size() || !(*items)[chosen].contains("items")) break;
            anchor = rows[chosen];
            items = &(*items)[chosen]["items"];
        }
    }

    std::vector<Rect> menuRows(const json& items, int key, const Rect& bar, const Rect& anchor, std::size_t level) {
        // The height begins with 2 pixels beyond the rows. Three items and a separator make 2 + 60
        // + 6 = 68 with a unit of 1.
        int width = u(80), height = 2;
        for (const auto& item : items) {
            const bool separator = item.value("separator", false);
            height += separator ? u(6) : u(20);
            if (!separator) width = std::max(width, lineWidth(withoutMnemonics(textOf(item)), style()) + u(24));
        }
        // Besides keeping the menu on the bar, this cap holds the upper bound of the clamp below
        // at or above the lower one, as std::clamp requires.
        width = std::min(width, bar.width);
        // The left key's menu lines up with the bar's left end, the other key's with its right
        // end.
        int left = key == 0 ? bar.x : bar.right() - width;
        // For a height of 68 above a bar at 294 the top is 227, and the 66 pixels of rows end at
        // 293, one short of the bar.
        int top = bar.y - height + 1;
        if (level > 0) {
            // A submenu opens to the right of its item under the left key and to the left under
            // the other, pushed back inside the bar's width where it would stick out.
            left = std::clamp(key == 0 ? anchor.right() : anchor.x - width, bar.x, bar.right() - width);
            // Starts level with the chosen item, or higher when it would otherwise run down into
            // the bar.
            top = std::min(anchor.y, bar.y - height + 1);
        }
        std::vector<Rect> rows;
        for (const auto& item : items) {
            const int rowHeight = item.value("separator", false) ? u(6) : u(20);
            rows.push_back({left, top, width, rowHeight});
            top += rowHeight;
        }
        return rows;
    }

    void triangleRight(const Rect& area, Colour colour) {
        const int half = u(3), top = area.y + area.height / 2 - half;
        // Columns of 7, 5, 3 and 1 pixels for a half of 3, so the triangle points right.
        for (int column = 0; column <= half; ++column)
            canvas_.fill({area.x + column, top + column, 1, 2 * (half - column) + 1}, colour);
    }

    void messageBox(const json& box) {
        Rect rect = rectOf(box["rect"]);
        // A box without a usable rectangle gets a default place: 10, 90 and 220 by 110 on a screen
        // 240 wide.
        if (rect.empty()) rect = {u(10), u(90), canvas_.width() - u(20), u(110)};
        shadow(rect, u(3));
        canvas_.fill(rect, white);
        canvas_.frame(rect, black, u(1));
        const Rect caption{rect.x + u(1), rect.y + u(1), rect.width - u(2), u(20)};
        canvas_.fill(caption, highlight);
        text({caption.x + u(5), caption.y, caption.width - u(10), caption.height}, textOf(box, "caption"),
             style(white, Align::left, Weight::bold), "caption");
        const json buttons = box.value("buttons", json::array());
        std::vector<Rect> buttonRects;
        for (const auto& given : box.value("buttonRects", json::array())) buttonRects.push_back(rectOf(given));
        // Unless there is exactly one rectangle for each button, those given are dropped and the
        // whole row is laid out here.
        if (buttonRects.size() != buttons.size()) {
            buttonRects.clear();
            const int width = u(60), height = u(22), gap = u(8);
            // Two buttons take 2 * 60 + 8 = 128 units; in a box 220 wide the row starts 46 in. The
            // max keeps a box without buttons from counting a negative gap.
            const int total = int(buttons.size()) * width + std::max(0, int(buttons.size()) - 1) * gap;
            int left = rect.x + (rect.width - total) / 2;
            for (std::size_t i = 0; i < buttons.size(); ++i, left += width + gap)
                buttonRects.push_back({left, rect.bottom() - u(8) - height, width, height});
        }
        // The message ends 4 units above the first button, or 8 above the box's edge when there
        // are none.
        const int textBottom = buttonRects.empty() ? rect.bottom() - u(8) : buttonRects.front().y - u(4);
        auto how = style();
        how.wrap = true;
        how.middle = false;
        text({rect.x + u(8), caption.bottom() + u(8), rect.width - u(16), textBottom - caption.bottom() - u(8)},
             textOf(box), how, "message");
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const int id = buttons[i].get<int>();
            // An id without a known answer has its number as its label.
            const auto* answer = window::answerOfButton(id);
            // Built like a control from the view, so that button can draw it. It has no style or
            // pressed field, so it is drawn on one line and unpressed.
            json drawn{{"id", id}, {"text", answer ? std::string(answer->text) : std::to_string(id)}};
            button(drawn, buttonRects[i], true, id == box.value("defaultButton", 0));
        }
    }

    // The Settings screen: its items, each icon with its name under it, on the Connections tab,
    // the tabs at the bottom of the content, then an empty menu bar.
    void controlPanel(const json& panel) {
        const Rect rect = rectOf(panel["rect"]);
        // The page stays clear of the navigation bar above and the menu bar below: a full 240 by
        // 320 window has its page from 26 to 294.
        const int top = std::max(rect.y, u(26));
        const int bottom = std::min(rect.bottom(), canvas_.height()) - u(26);
        canvas_.fill({rect.x, top, rect.width, bottom - top}, white);
        // A width of 240 gives 240 / 76 = 3 tiles across, 80 wide each; the max keeps a narrow
        // panel from dividing by zero.
        const int across = std::max(1, rect.width / u(76));
        const int tileWidth = rect.width / across;
        const json items = panel.value("items", json::array());
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Items fill the rows from left to right: with three across, item 4 is in column 1 of
            // row 1, so its left is 80 and its top 26 + 8 + 62 = 96.
            const int left = rect.x + int(i % std::size_t(across)) * tileWidth;
            const int tileTop = top + u(8) + int(i / std::size_t(across)) * u(62);
            const int icon = u(32);
            // The picture is asked for by position, so the view's items must be in the same order
            // as the list the callback looks in. A null icon is not asked for.
            if (options_.itemIcon && !items[i].value("icon", json()).is_null())
                if (auto picture = options_.itemIcon(i, icon)) iconImage(*picture, left + (tileWidth - icon) / 2, tileTop + u(3), icon);
            auto how = style(black, Align::centre);
            how.wrap = true;
            how.middle = false;
            text({left + u(3), tileTop + u(3) + icon + u(3), tileWidth - u(6), u(26)}, textOf(items[i], "name"), how,
                 "item " + std::to_string(i));
        }
        json titles = panel.value("tabs", json::array({"Personal", "System", "Connections"}));
        // The last tab is active when the view names none.
        const int active = panel.value("activeTab", int(titles.size()) - 1);
        // Comes after the items, so the strip covers a tile that reaches down to it.
        tabStrip({rect.x, top, rect.width, bottom - top}, titles, panel.value("tabRects", json::array()), active,
                 "control panel tab");
        // With no soft keys just the gradient and the keyboard button are drawn.
        menuBar(json{{"rect", {{"x", 0}, {"y", bottom}, {"width", rect.width}, {"height", u(26)}}}, {"softKeys", json::array()}});
        children(panel, rect);
    }

    // An icon at `size` pixels: its image of that size, else the nearest scaled to it.
    void iconImage(const Picture& picture, int x, int y, int size) {
        if (picture.width == size && picture.height == size) return canvas_.image(x, y, size, size, picture.pixels);
        // A picture without a side has no pixels to pick from.
        if (picture.width <= 0 || picture.height <= 0) return;
        std::vector<std::uint32_t> scaled(std::size_t(size) * std::size_t(size));
        // Each pixel is taken from the matching place in the source without blending: from 16 to
        // 32 pixels, column 31 reads 31 * 16 / 32 = 15.
        for (int row = 0; row < size; ++row)
            for (int column = 0; column < size; ++column)
                scaled[std::size_t(row) * std::size_t(size) + std::size_t(column)] =
                    picture.pixels[std::size_t(row * picture.height / size) * std::size_t(picture.width) +
                                   std::size_t(column * picture.width / size)];
        canvas_.image(x, y, size, size, scaled);
    }
};

}  // namespace

ScreenPicture renderScreen(const nlohmann::json& view, const RenderOptions& options) {
    const json size = view.value("screen", json::object());
    // A side of 0 or less is raised to 1, so that the canvas has at least one pixel.
    const int width = std::max(1, size.value("width", 240)), height = std::max(1, size.value("height", 320));
    ScreenPicture picture{Canvas(width, height, options.poweredOn ? white : black), {}};
    if (!options.poweredOn) {
        TextStyle how;
        // Uses the same limit of 480 as the Painter's unit, since no Painter is made here.
        how.pixels = std::min(width, height) >= 480 ? 22 : 11;
        how.colour = 0x888888;
        how.align = Align::centre;
        // The result is not looked at, so this text does not appear among the overflows.
        drawText(picture.canvas, {0, 0, width, height}, U"The handheld is off", how);
        return picture;
    }
    // The Painter lasts for this statement and writes straight into the picture's canvas and
    // overflow list.
    Painter(picture.canvas, picture.overflows, options).screen(view);
    return picture;
}

std::vector<std::uint32_t> opaque(const Canvas& canvas) {
    std::vector<std::uint32_t> out;
    out.reserve(canvas.pixels().size());
    // Sets the alpha byte to 255, giving the 0xAARRGGBB pixels that encodePng takes; its quick
    // form can then pack them as RGB.
    for (Colour pixel : canvas.pixels()) out.push_back(0xFF000000u | pixel);
    return out;
}

}  // namespace pelmora::emu::screen_render
