/*
 * Parses each step's arguments, hands them to the window input functions and turns their yes or no
 * into an outcome. The parsers also serve as the registered checks, so a check and its run accept
 * the same text. Success means that a target took the input, not that the handheld has finished
 * handling it. The static objects at the end tie these functions to their step names and mark
 * which of them the page may send.
 */
#include <map>

// What the user does on the screen: pen (a tap at screen pixels; pen down, move and up one at a
// time), keys, and the shorthands made of them at a control: tap, select, command, softkey,
// type, choose, answer, tab; rotate, close, and show. Each delivers its input to the thread that owns the target and
// returns; `wait` then lets the handheld handle it. In a session, message boxes are printed as
// they appear and wait for `answer`.
#include "script_error.h"
#include "session.h"
#include "step_registry.h"
#include "window/message_box.h"
#include "window/message_box_answers.h"
#include "window/pen_and_keys.h"
#include "window/screen.h"
#include "window/snapshot.h"
#include "window/user_input.h"
#include "window/window_system.h"
#include "window_arguments.h"
#include "text/shown_text.h"

namespace pelmora::emu::script {

namespace {

namespace input = window::input;

// The lambda makes a new presenter on each call, so sessions don't share one. It must be in place
// before the first step, or a box opened by that step would go to another presenter.
RegisterSessionSetup answeredByTheScript{[](Session& session) {
    session.handheld().get<window::WindowSystem>().setPresenter(
        std::make_shared<window::ScriptMessageBoxPresenter>());
}};

// `expected` describes the target the input needed and is used only when `taken` is false.
StepOutcome delivered(bool taken, const std::string& expected) {
    if (taken) return StepOutcome::ok();
    return StepOutcome::failed(expected, "none that takes input");
}

StepOutcome tap(Session&, const Arguments& arguments) {
    return delivered(input::tap(controlId(arguments[0])),
                     "an enabled button " + arguments[0] + " on the screen");
}

StepOutcome selectRow(Session&, const Arguments& arguments) {
    return delivered(input::selectRow(index(arguments[0])), "a list to select row " + arguments[0] + " of");
}

// controlId returns 0 to 65535, so the cast to the unsigned UINT can't change the value.
StepOutcome command(Session&, const Arguments& arguments) {
    return delivered(input::command(static_cast<UINT>(controlId(arguments[0]))),
                     "command " + arguments[0] + " offered and not grayed on the menu bar");
}

StepOutcome softKey(Session&, const Arguments& arguments) {
    return delivered(input::softKey(index(arguments[0])), "an enabled soft key " + arguments[0]);
}

// The script's text is UTF-8 and is converted before it is handed to the window input. The failure
// names the control but not the text, which the transcript hides.
StepOutcome type(Session&, const Arguments& arguments) {
    return delivered(input::type(controlId(arguments[0]), fromUtf8(arguments[1])),
                     "an enabled edit " + arguments[0]);
}

// Unlike type, a failure here repeats the text, since the entry asked for may be what is missing.
StepOutcome choose(Session&, const Arguments& arguments) {
    return delivered(input::choose(controlId(arguments[0]), fromUtf8(arguments[1])),
                     "an enabled combo box " + arguments[0] + " with the entry \"" + arguments[1] + "\"");
}

// The answer words joined by `between`: "ok|cancel|...".
std::string answerWords(const std::string& between) {
    std::string words;
    // The separator goes before each word but the first, which is recognised by `words` still
    // being empty. The same table gives "ok|cancel" for the usage and "ok, cancel" for the error
    // message.
    for (const auto& answer : window::messageBoxAnswers)
        words += (words.empty() ? "" : between) + std::string(answer.word);
    return words;
}

// Used both as the check and when the step runs. An unknown word throws, while a known word whose
// button the box lacks is left to fail as an outcome.
int buttonOf(const std::string& word) {
    if (const auto* answer = window::answerNamed(word)) return answer->button;
    throw ScriptError("the answer is one of " + answerWords(", ") + ", not \"" + excerpt(word) + "\"");
}

StepOutcome answer(Session&, const Arguments& arguments) {
    return delivered(input::answer(buttonOf(arguments[0])),
                     "a message box with the button " + arguments[0]);
}

StepOutcome tab(Session&, const Arguments& arguments) {
    return delivered(input::switchTab(index(arguments[0])), "a property sheet with tab " + arguments[0]);
}

void checkRotation(const Arguments& arguments) {
    // The size may be left out, and then there is nothing to check.
    if (arguments.empty()) return;
    // Two tests in turn: screenSize refuses text that isn't a size, then the screen refuses a
    // well-formed size it doesn't support.
    const auto [width, height] = screenSize(arguments[0]);
    if (!window::Screen::supported(width, height))
        throw ScriptError("the handheld has no " + arguments[0] + " screen");
}

StepOutcome rotate(Session&, const Arguments& arguments) {
    // Stays empty when the script gives no size, which leaves the choice of the new screen to
    // input::rotate.
    std::optional<std::pair<int, int>> size;
    if (!arguments.empty()) size = screenSize(arguments[0]);
    if (!input::rotate(size)) return StepOutcome::failed("a screen of " + arguments[0], "none");
    // Read after the rotation, so the detail gives the size the screen now has even when the
    // script named none, as in "ok: 320x240".
    const auto screen = window::screenSnapshot()["screen"];
    return StepOutcome::ok(std::to_string(screen["width"].get<int>()) + "x" +
                           std::to_string(screen["height"].get<int>()));
}

StepOutcome close(Session&, const Arguments&) {
    return delivered(input::closeSheet(), "a property sheet to close");
}

// Each coordinate is 0 to 9999, which fits a LONG. The bound is not the screen's size, so a point
// beyond the edge passes the check and is judged when the step runs.
POINT screenPoint(const Arguments& arguments) {
    return POINT{static_cast<LONG>(pixel(arguments[0])), static_cast<LONG>(pixel(arguments[1]))};
}

void checkPoint(const Arguments& arguments) { screenPoint(arguments); }

// The body of pen down, pen move and pen up, which differ only in the event.
StepOutcome penStep(input::Pen event, const Arguments& arguments) {
    return delivered(input::pen(event, screenPoint(arguments)),
                     "a window that takes the pen at " + arguments[0] + "," + arguments[1]);
}

StepOutcome penTap(Session&, const Arguments& arguments) {
    const POINT point = screenPoint(arguments);
    return delivered(input::penTap(point), "a window that takes the pen at " + arguments[0] + "," + arguments[1]);
}

// Typed text; {enter}, {tab}, {esc}, {back}, {up}, {down}, {left} and {right} are those keys, and
// {{ is a brace.
struct Keystroke {
    // One of the two fields is set and the other stays 0; keys() tells a character from a virtual
    // key by whether `typed` is 0.
    UINT virtualKey = 0;
    char16_t typed = 0;
};

// Splits the text into strokes in order: "a{{{tab}" gives the character a, the character { and the
// Tab key. It sends nothing itself, so it can serve as the step's check too.
std::vector<Keystroke> keystrokes(const std::string& text) {
    static const std::map<std::string, UINT> named{{"enter", VK_RETURN}, {"tab", VK_TAB},   {"esc", VK_ESCAPE},
                                                   {"up", VK_UP},        {"down", VK_DOWN}, {"left", VK_LEFT},
                                                   {"right", VK_RIGHT}};
    std::vector<Keystroke> strokes;
    const std::u16string wide = fromUtf8(text);
    for (size_t at = 0; at < wide.size(); ++at) {
        // Tested before the single brace; otherwise the second brace would be read as the start of
        // a key's name.
        if (wide[at] == u'{' && at + 1 < wide.size() && wide[at + 1] == u'{') {
            strokes.push_back({0, u'{'});
            ++at;
            continue;
        }
        if (wide[at] == u'{') {
            const auto end = wide.find(u'}', at);
            // Without a closing brace the name is empty. It then matches no key and reaches the
            // throw below, so `end` is not used as a position.
            const std::string name = end == std::u16string::npos ? "" : toUtf8(wide.substr(at + 1, end - at - 1));
            if (name == "back") {
                // Backspace goes as a character, not a virtual key, so it is handled apart from
                // the map.
                strokes.push_back({0, u'\b'});
                // Moves to the closing brace; the loop's own increment then steps past it.
                at = end;
                continue;
            }
            if (auto key = named.find(name); key != named.end()) {
                strokes.push_back({key->second, 0});
                at = end;
                continue;
            }
            throw ScriptError(
                "a key in braces is {enter}, {tab}, {esc}, {back}, {up}, {down}, {left} or {right}; {{ is a brace");
        }
        // Everything else is typed as it stands, including a closing brace on its own.
        strokes.push_back({0, wide[at]});
    }
    return strokes;
}

StepOutcome keys(Session&, const Arguments& arguments) {
    // The whole text is parsed before the first stroke goes out, so a bad brace sends nothing. A
    // refused stroke ends the step, but the strokes before it have already been delivered.
    for (const auto& stroke : keystrokes(arguments[0])) {
        const bool taken = stroke.typed ? input::character(stroke.typed) : input::key(stroke.virtualKey);
        if (!taken) return StepOutcome::failed("a window that takes keys", "none");
    }
    return StepOutcome::ok();
}

StepOutcome show(Session&, const Arguments&) {
    StepOutcome outcome = StepOutcome::ok();
    // dump() without an indent gives the snapshot as one line, which the transcript prints above
    // the "ok".
    outcome.output.push_back(window::screenSnapshot().dump());
    return outcome;
}

RegisterStep tapStep{{"tap", 1, 1, "tap ID", {}, checkId, tap, fromThePage}};
RegisterStep selectStep{{"select", 1, 1, "select ROW", {}, checkIndex, selectRow, fromThePage}};
RegisterStep commandStep{{"command", 1, 1, "command ID", {}, checkId, command, fromThePage}};
RegisterStep softKeyStep{{"softkey", 1, 1, "softkey N", {}, checkIndex, softKey, fromThePage}};
// What is typed may be a PIN: the transcript never shows it.
RegisterStep typeStep{{"type", 2, 2, "type ID TEXT", {1}, checkId, type, fromThePage}};
RegisterStep chooseStep{{"choose", 2, 2, "choose ID TEXT", {}, checkId, choose, fromThePage}};
// The usage text is built from the answer table, so it lists the words buttonOf accepts.
RegisterStep answerStep{{"answer", 1, 1, "answer " + answerWords("|"), {},
                         [](const Arguments& arguments) { buttonOf(arguments[0]); }, answer, fromThePage}};
RegisterStep tabStep{{"tab", 1, 1, "tab N", {}, checkIndex, tab, fromThePage}};
RegisterStep rotateStep{{"rotate", 0, 1, "rotate [WxH]", {}, checkRotation, rotate, fromThePage}};
RegisterStep closeStep{{"close", 0, 0, "close", {}, {}, close, fromThePage}};
// Shares its first word with the three steps below. "pen down 10 20" finds the two-word name
// first, while "pen 10 20" has no such match and comes here. The trailing underscore keeps the
// object apart from the function penStep.
RegisterStep penStep_{{"pen", 2, 2, "pen X Y", {}, checkPoint, penTap, fromThePage}};
RegisterStep penDownStep{{"pen down", 2, 2, "pen down X Y", {}, checkPoint,
                          [](Session&, const Arguments& a) { return penStep(input::Pen::down, a); }, fromThePage}};
RegisterStep penMoveStep{{"pen move", 2, 2, "pen move X Y", {}, checkPoint,
                          [](Session&, const Arguments& a) { return penStep(input::Pen::move, a); }, fromThePage}};
RegisterStep penUpStep{{"pen up", 2, 2, "pen up X Y", {}, checkPoint,
                        [](Session&, const Arguments& a) { return penStep(input::Pen::up, a); }, fromThePage}};
// What is typed may be a PIN: the transcript never shows it.
RegisterStep keysStep{{"keys", 1, 1, "keys TEXT", {0}, [](const Arguments& a) { keystrokes(a[0]); }, keys, fromThePage}};
// Leaves out fromThePage, so the page can't ask for the snapshot through this step.
RegisterStep showStep{{"show", 0, 0, "show", {}, {}, show}};

}  // namespace

}  // namespace pelmora::emu::script
