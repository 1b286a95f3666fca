/*
 * Turns a point of the screen into words, in two ways that share the JSON of describeWindow.
 * penTarget asks which window the pen would reach and returns a short name, or an empty text when
 * there is none worth naming. expectationsAt looks for the shown top-level window at the point,
 * then hands over to softKeyAt, controlAt or listAt, which build the steps or throw RefusedInput.
 * Both hold the window system's mutex throughout, and the helpers rely on that.
 */
#include "expect_this.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "page_input.h"
#include "script/session.h"
#include "text/utf.h"
#include "window/hit_test.h"
#include "window/input_targets.h"
#include "window/message_box_answers.h"
#include "window/snapshot.h"
#include "window/window_lifecycle.h"
#include "window/window_system.h"

namespace pelmora::emu::browser {

namespace {

using nlohmann::json;
using Steps = std::vector<std::vector<std::string>>;

// What the screen shows at the point, the pen's rules aside: a disabled control or a static that
// lets the pen through is still what the person looks at.
std::shared_ptr<window::Window> shownAt(window::WindowSystem& system, std::shared_ptr<window::Window> window, POINT point) {
    // The first visible child that holds the point wins and the search goes on inside it, without
    // coming back to its siblings. A handle that no longer names a window is passed over.
    for (HWND handle : window->children) {
        auto child = system.windows().find(handle);
        if (child && child->visible() && window::contains(window::screenRect(*child), point))
            return shownAt(system, child, point);
    }
    return window;
}

bool inside(const json& rect, int x, int y) {
    const int left = rect["x"], top = rect["y"], width = rect["width"], height = rect["height"];
    // The right and bottom edges are outside: with x 10 and width 20, pixels 10 to 29 count and 30
    // does not, so two keys side by side never both claim a pixel.
    return x >= left && x < left + width && y >= top && y < top + height;
}

Steps softKeyAt(const json& bar, int x, int y) {
    // value() returns a copy, which the reference keeps alive to the end of the function.
    // Rectangles and keys are matched by index, so the loop stops at the shorter list.
    const json& rects = bar.value("keyRects", json::array());
    const json& keys = bar.value("softKeys", json::array());
    for (std::size_t key = 0; key < rects.size() && key < keys.size(); ++key)
        if (inside(rects[key], x, y))
            return {{"expect", "softkey", std::to_string(key), keys[key]["enabled"] ? "enabled" : "disabled"}};
    throw RefusedInput("nothing to expect there: point at a soft key of the menu bar");
}

Steps listAt(window::WindowSystem& system, const window::Window& list, const json& shown, int y) {
    // The row steps carry no list id, so they are made only when the list that scopeList finds is
    // this very one.
    const auto scoped = window::scopeList(system);
    if (!scoped || scoped->handle != list.handle)
        throw RefusedInput("that list is not where input goes: a window in front of it takes the input");
    const json& rows = shown["rows"];
    Steps steps{{"expect", "rows", std::to_string(rows.size())}};
    const int header = shown.value("headerHeight", 0), height = shown.value("rowHeight", 0);
    // Distance below the header. For a list at y 40 with a 20 pixel header, 16 pixel rows and top
    // row 3, a point at y 95 gives 35; 35 / 16 is 2, so the row is 5. A point in the header gives
    // a negative offset, which must be ruled out first: -5 / 16 rounds to 0 and would name the top
    // row.
    const int offset = y - shown["rect"]["y"].get<int>() - header;
    if (height > 0 && offset >= 0) {
        const std::size_t row = shown.value("topRow", 0) + static_cast<std::size_t>(offset / height);
        if (row < rows.size()) {
            std::vector<std::string> step{"expect", "row", std::to_string(row)};
            const json& cells = rows[row]["cells"];
            // A row step has three cell texts whatever the list's columns: missing cells become
            // empty texts and further ones are left out.
            for (std::size_t cell = 0; cell < 3; ++cell)
                step.push_back(cell < cells.size() ? cells[cell].get<std::string>() : "");
            steps.push_back(step);
        }
    }
    return steps;
}

Steps controlAt(window::WindowSystem& system, const window::Window& control, int y) {
    const json shown = window::describeWindow(system, control);
    if (shown.value("kind", "") == "list view") return listAt(system, control, shown, y);
    const std::string id = std::to_string(control.id);
    // The steps name the control by id alone, and another window may have a control with the same
    // id. Comparing handles makes sure the id leads back to the control pointed at.
    const auto scoped = window::scopeControl(system, control.id);
    if (!scoped || scoped->handle != control.handle)
        throw RefusedInput("that control is not where input goes: a window in front of it takes the input");
    Steps steps;
    const std::string text = shown["text"];
    // A text of several lines gets no text step, but the control's other steps are still offered.
    if (text.find('\n') == std::string::npos) steps.push_back({"expect", "text", id, text});
    if (shown.contains("checked")) steps.push_back({"expect", shown["checked"] ? "checked" : "unchecked", id});
    steps.push_back({"expect", shown["enabled"] ? "enabled" : "disabled", id});
    return steps;
}

std::string quotedText(const std::string& text) {
    // Without a line break find gives npos and substr keeps the whole text; "Scan\nnow" becomes
    // "Scan".
    std::string line = text.substr(0, text.find('\n'));
    return "\"" + line + "\"";
}

}  // namespace

std::string penTarget(script::Session& session, int x, int y) {
    if (!session.handheld().running()) return {};
    auto& system = session.handheld().get<window::WindowSystem>();
    // Held until the return, so that the window found and its description belong to the same
    // moment.
    std::lock_guard lock(system.mutex());
    const auto target = window::windowAt(system, POINT{x, y});
    if (!target) return {};
    const json shown = window::describeWindow(system, *target);
    const std::string kind = shown.value("kind", std::string());
    if (kind == "message box") {
        const json& rects = shown.value("buttonRects", json::array());
        const json& buttons = shown.value("buttons", json::array());
        for (std::size_t at = 0; at < rects.size() && at < buttons.size(); ++at)
            if (inside(rects[at], x, y)) {
                // The answer's own text is used where the button has one; otherwise the place
                // counted from one, so that index 0 reads "button 1".
                const auto* answer = window::answerOfButton(buttons[at].get<int>());
                return "message box [" + shown.value("caption", std::string()) + "] " +
                       (answer ? std::string(answer->text) : "button " + std::to_string(at + 1));
            }
        return {};
    }
    if (kind == "menu bar") {
        const json& rects = shown.value("keyRects", json::array());
        const json& keys = shown.value("softKeys", json::array());
        for (std::size_t key = 0; key < rects.size() && key < keys.size(); ++key)
            if (inside(rects[key], x, y)) return "soft key " + std::to_string(key) + " " + quotedText(keys[key]["text"]);
        return {};
    }
    // Only a child window with a positive id can be named in what follows.
    if (target->id <= 0 || !target->isChild()) return {};
    const std::string id = std::to_string(target->id);
    if (kind == "list view") {
        const int header = shown.value("headerHeight", 0), height = shown.value("rowHeight", 0);
        const int offset = y - shown["rect"]["y"].get<int>() - header;
        const json& rows = shown["rows"];
        if (height > 0 && offset >= 0) {
            const std::size_t row = shown.value("topRow", 0) + static_cast<std::size_t>(offset / height);
            if (row < rows.size() && !rows[row]["cells"].empty())
                return "list " + id + " row " + std::to_string(row) + " " + quotedText(rows[row]["cells"][0]);
        }
        // Reached for the header, the space below the last row, or a row without cells: the list
        // is named without a row.
        return "list " + id;
    }
    // What an edit holds is the person's (a PIN, say): named by its id alone.
    if (kind == "edit" || shown.contains("password")) return "edit " + id;
    const std::string className = shown.value("class", std::string());
    std::string named = kind.empty() ? className : kind;
    // tolower is defined for unsigned char values and EOF only, so a plain char that may be
    // negative is converted first.
    for (char& c : named) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string text = shown.value("text", std::string());
    return named + " " + id + (text.empty() ? "" : " " + quotedText(text));
}

Steps expectationsAt(script::Session& session, int x, int y) {
    if (!session.handheld().running()) throw RefusedInput("the handheld is off: there is nothing to expect");
    auto& system = session.handheld().get<window::WindowSystem>();
    std::lock_guard lock(system.mutex());
    const POINT point{x, y};
    const auto& order = system.windows().zOrder();
    // Walks the order from its end and skips windows that do not show at the point. The first one
    // that does settles the matter, since every path after the skip returns or throws; windows
    // further on are not considered.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto top = system.windows().find(*it);
        if (!top || !window::shownOnScreen(system, *top) || !window::contains(window::screenRect(*top), point)) continue;
        if (auto box = system.messageBoxes().find(top->handle); box != system.messageBoxes().end()) {
            // Compared by address, so two boxes with the same text and caption still count as
            // different.
            if (window::topMessageBox(system) != &box->second)
                throw RefusedInput("that message box is not the one in front");
            return {{"expect", "messagebox", toUtf8(box->second.text), toUtf8(box->second.caption)}};
        }
        const json shown = window::describeWindow(system, *top);
        if (shown.value("kind", "") == "menu bar") return softKeyAt(shown, x, y);
        // What a tap there reaches, when that is a control of this window (a prompt that lets the
        // pen through to the box below it is not what the person points at); else what shows.
        auto control = window::windowAt(system, point);
        // Falls back to what is drawn when the pen reaches nothing, the window itself, something
        // without a usable id, or a window outside this one.
        if (!control || control == top || control->id <= 0 || !system.windows().isDescendant(control->handle, top->handle))
            control = shownAt(system, top, point);
        // shownAt gives back the top window itself when no child is at the point, and a control
        // without a positive id cannot be named in a step.
        if (control == top || control->id <= 0)
            throw RefusedInput("nothing to expect there: point at a control, a list, a message box or a soft key");
        return controlAt(system, *control, y);
    }
    throw RefusedInput("nothing to expect there: no window shows at that point");
}

}  // namespace pelmora::emu::browser
