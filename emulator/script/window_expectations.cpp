// What a script expects to see on the screen: texts, check boxes, enabled controls, list rows,
// soft keys, menu items, message boxes and the cursor. Controls are looked for where input
// goes: the topmost message box or dialog, else the active page. Password text is seen masked,
// as on the screen.
#include <mutex>

#include "script_error.h"
#include "session.h"
#include "step_registry.h"
#include "window/input_targets.h"
#include "window/message_box.h"
#include "window/snapshot.h"
#include "window/window_system.h"
#include "window_arguments.h"

namespace pelmora::emu::script {

namespace {

using nlohmann::json;

// The reference belongs to the session's handheld. Callers lock its mutex before they look up
// windows through it.
window::WindowSystem& windows(Session& session) { return session.handheld().get<window::WindowSystem>(); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Control `id` as the screen shows it; null when there is none.
json controlShown(Session& session, int id) {
    // The lookup and the description happen under one lock, so the control can't change between
    // them. The caller gets JSON of its own and compares it after the lock is released.
    auto& system = windows(session);
    std::lock_guard lock(system.mutex());
    auto control = window::scopeControl(system, id);
    return control ? window::describeWindow(system, *control) : json();
}

// Shared by the control steps, so a missing control fails the step as an outcome rather than
// throwing.
StepOutcome noControl(const std::string& id) {
    return StepOutcome::failed("control " + id + " on the screen", "none where input goes");
}

// The comparison is exact: case, spaces and the whole text must agree. The ID is parsed again
// here, since the check run before the script keeps no result.
StepOutcome expectText(Session& session, const Arguments& arguments) {
    const json control = controlShown(session, controlId(arguments[0]));
    if (control.is_null()) return noControl(arguments[0]);
    const std::string shown = control["text"];
    if (shown == arguments[1]) return StepOutcome::ok();
    return StepOutcome::failed("the text " + quoted(arguments[1]), quoted(shown));
}

// One body for both steps; `checked` is the state the script wants.
StepOutcome expectChecked(Session& session, const Arguments& arguments, bool checked) {
    const json control = controlShown(session, controlId(arguments[0]));
    if (control.is_null()) return noControl(arguments[0]);
    // Only a control described with a "checked" field counts as a check box. Without this test,
    // expect unchecked on another kind of control would be judged on a field it lacks. The failure
    // names the kind found, or "window" when the description gives none.
    if (!control.contains("checked"))
        return StepOutcome::failed("a check box " + arguments[0], "a " + control.value("kind", std::string("window")));
    if (control["checked"] == checked) return StepOutcome::ok();
    // The state has only two values, so once it differs from the wanted one, the found state is
    // simply the opposite word.
    return StepOutcome::failed(checked ? "checked" : "unchecked", checked ? "unchecked" : "checked");
}

// Works like expectChecked but needs no test for the field, as "enabled" is read from whatever
// control was found.
StepOutcome expectEnabled(Session& session, const Arguments& arguments, bool enabled) {
    const json control = controlShown(session, controlId(arguments[0]));
    if (control.is_null()) return noControl(arguments[0]);
    if (control["enabled"] == enabled) return StepOutcome::ok();
    return StepOutcome::failed(enabled ? "enabled" : "disabled", enabled ? "disabled" : "enabled");
}

// The list is found by where input goes and not by an id, so the row steps take no control
// argument. A null result means there is no list, which differs from a list with no rows.
json listShown(Session& session) {
    auto& system = windows(session);
    std::lock_guard lock(system.mutex());
    auto list = window::scopeList(system);
    return list ? window::describeWindow(system, *list) : json();
}

StepOutcome expectRows(Session& session, const Arguments& arguments) {
    const json list = listShown(session);
    if (list.is_null()) return StepOutcome::failed("a list where input goes", "none");
    const auto rows = list["rows"].size();
    // index never returns a negative number, so the cast to an unsigned size can't turn it into a
    // huge count. The numbers are compared, not the texts: "03" holds for three rows.
    if (rows == static_cast<std::size_t>(index(arguments[0]))) return StepOutcome::ok();
    return StepOutcome::failed(arguments[0] + " rows", std::to_string(rows));
}

// Compares the three cells after the row number and builds both texts in full, so that a failure
// shows the whole row and not just the first cell that differs.
StepOutcome expectRow(Session& session, const Arguments& arguments) {
    const json list = listShown(session);
    if (list.is_null()) return StepOutcome::failed("a list where input goes", "none");
    const auto row = static_cast<std::size_t>(index(arguments[0]));
    // Rows count from 0, so with two rows "expect row 2" fails here as "2 rows". The test must
    // come before the row is read below.
    if (row >= list["rows"].size())
        return StepOutcome::failed("row " + arguments[0], std::to_string(list["rows"].size()) + " rows");
    const json& cells = list["rows"][row]["cells"];
    std::string wanted, shown;
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) {
        // A row with fewer than three cells reads as if the rest were empty, so a script matches a
        // missing cell with "". Cells beyond the third are not compared.
        const std::string cell = i < cells.size() ? cells[i].get<std::string>() : "";
        // `same` stays false after the first difference, while the loop goes on to finish both
        // texts.
        same = same && cell == arguments[i + 1];
        wanted += (i ? " " : "") + quoted(arguments[i + 1]);
        shown += (i ? " " : "") + quoted(cell);
    }
    if (same) return StepOutcome::ok();
    return StepOutcome::failed(wanted, shown);
}

// Describes the bar with its soft keys and their menus, which both expect softkey and expect menu
// read. Null means there is no menu bar.
json menuBarShown(Session& session) {
    auto& system = windows(session);
    std::lock_guard lock(system.mutex());
    auto bar = window::topMenuBar(system);
    return bar ? window::describeWindow(system, *bar) : json();
}

StepOutcome expectSoftKey(Session& session, const Arguments& arguments) {
    // Throws for a word other than these two, so below the wanted state is a plain bool and the
    // failure can name its opposite.
    const bool enabled = either(arguments[1], "enabled", "disabled");
    const json bar = menuBarShown(session);
    if (bar.is_null()) return StepOutcome::failed("a menu bar", "none");
    const auto key = static_cast<std::size_t>(index(arguments[0]));
    // Soft keys count from 0: on a bar with two keys, 1 is the last and 2 fails here.
    if (key >= bar["softKeys"].size())
        return StepOutcome::failed("soft key " + arguments[0], std::to_string(bar["softKeys"].size()) + " soft keys");
    if (bar["softKeys"][key]["enabled"] == enabled) return StepOutcome::ok();
    return StepOutcome::failed(arguments[1], enabled ? "disabled" : "enabled");
}

// The item with this command among the soft keys and their menus; null when there is none.
json menuItem(const json& items, int command) {
    // Searches depth first and returns the first match in order. An entry that opens a menu is
    // never the match itself, even with the same command; its entries are searched instead. So if
    // a key with command 5 opens a menu holding an item with command 5, the item is returned.
    for (const json& item : items) {
        if (item.contains("command") && item["command"] == command && !item.contains("items") &&
            !item.contains("menu"))
            return item;
        for (const char* below : {"items", "menu"})
            if (item.contains(below))
                if (json found = menuItem(item[below], command); !found.is_null()) return found;
    }
    return json();
}

StepOutcome expectMenu(Session& session, const Arguments& arguments) {
    // Menu items use "grayed" where soft keys use "disabled"; each step accepts only its own pair
    // of words.
    const bool enabled = either(arguments[1], "enabled", "grayed");
    const json bar = menuBarShown(session);
    if (bar.is_null()) return StepOutcome::failed("a menu bar", "none");
    // The search starts from the array of soft keys, so a key that carries the command and opens
    // no menu is found as well.
    const json item = menuItem(bar["softKeys"], controlId(arguments[0]));
    if (item.is_null()) return StepOutcome::failed("menu item " + arguments[0], "none on the menu bar");
    if (item["enabled"] == enabled) return StepOutcome::ok();
    return StepOutcome::failed(arguments[1], enabled ? "grayed" : "enabled");
}

StepOutcome expectMessageBox(Session& session, const Arguments& arguments) {
    auto& system = windows(session);
    // Held to the end of the function because `box` points to a view that is not copied here; its
    // text and caption are read through the pointer.
    std::lock_guard lock(system.mutex());
    const window::MessageBoxView* box = window::topMessageBox(system);
    if (!box) return StepOutcome::failed("a message box " + quoted(arguments[0]), "none");
    const std::string text = toUtf8(box->text), caption = toUtf8(box->caption);
    // Without a second argument any caption holds. An empty second argument is still an argument
    // and asks for an empty caption.
    const bool captionHolds = arguments.size() < 2 || caption == arguments[1];
    if (text == arguments[0] && captionHolds) return StepOutcome::ok();
    std::string wanted = quoted(arguments[0]);
    if (arguments.size() >= 2) wanted = "[" + arguments[1] + "] " + wanted;
    return StepOutcome::failed("a message box " + wanted, "[" + caption + "] " + quoted(text));
}

StepOutcome expectNoMessageBox(Session& session, const Arguments&) {
    auto& system = windows(session);
    std::lock_guard lock(system.mutex());
    // The box found goes into the failure with its caption and text, converted before the lock is
    // released.
    const window::MessageBoxView* box = window::topMessageBox(system);
    if (!box) return StepOutcome::ok();
    return StepOutcome::failed("no message box",
                               "[" + toUtf8(box->caption) + "] " + quoted(toUtf8(box->text)));
}

StepOutcome expectCursor(Session&, const Arguments& arguments) {
    // Called only for its exception; which of the two words was given doesn't matter, as the text
    // itself is compared below.
    either(arguments[0], "wait", "arrow");
    const std::string shown = window::screenSnapshot()["cursor"];
    if (shown == arguments[0]) return StepOutcome::ok();
    return StepOutcome::failed("the " + arguments[0] + " cursor", "the " + shown + " cursor");
}

// These objects register their steps while the program's static objects are set up. The two
// numbers are the least and most arguments. `page` is not set in this table, so it keeps its
// default of false and the page may not send these steps.
RegisterStep textStep{{"expect text", 2, 2, "expect text ID TEXT", {}, checkId, expectText}};
RegisterStep messageBoxStep{{"expect messagebox", 1, 2, "expect messagebox TEXT [CAPTION]", {}, {},
                             expectMessageBox}};
RegisterStep noMessageBoxStep{{"expect nomessagebox", 0, 0, "expect nomessagebox", {}, {},
                               expectNoMessageBox}};
// The wanted state is fixed by a small lambda, because a step's function receives only the session
// and the arguments.
RegisterStep checkedStep{{"expect checked", 1, 1, "expect checked ID", {}, checkId,
                          [](Session& s, const Arguments& a) { return expectChecked(s, a, true); }}};
RegisterStep uncheckedStep{{"expect unchecked", 1, 1, "expect unchecked ID", {}, checkId,
                            [](Session& s, const Arguments& a) { return expectChecked(s, a, false); }}};
RegisterStep enabledStep{{"expect enabled", 1, 1, "expect enabled ID", {}, checkId,
                          [](Session& s, const Arguments& a) { return expectEnabled(s, a, true); }}};
RegisterStep disabledStep{{"expect disabled", 1, 1, "expect disabled ID", {}, checkId,
                           [](Session& s, const Arguments& a) { return expectEnabled(s, a, false); }}};
RegisterStep rowsStep{{"expect rows", 1, 1, "expect rows N", {}, checkIndex, expectRows}};
// Needs all four arguments, which expectRow relies on when it reads arguments 1 to 3 without a
// size test.
RegisterStep rowStep{{"expect row", 4, 4, "expect row N NAME ADDRESS PORT", {}, checkIndex, expectRow}};
// The check repeats the parsing the step does when it runs, so both accept the same numbers and
// words.
RegisterStep softKeyStep{{"expect softkey", 2, 2, "expect softkey N enabled|disabled", {},
                          [](const Arguments& a) {
                              index(a[0]);
                              either(a[1], "enabled", "disabled");
                          },
                          expectSoftKey}};
RegisterStep menuStep{{"expect menu", 2, 2, "expect menu ID enabled|grayed", {},
                       [](const Arguments& a) {
                           controlId(a[0]);
                           either(a[1], "enabled", "grayed");
                       },
                       expectMenu}};
RegisterStep cursorStep{{"expect cursor", 1, 1, "expect cursor wait|arrow", {},
                         [](const Arguments& a) { either(a[0], "wait", "arrow"); }, expectCursor}};

}  // namespace

}  // namespace pelmora::emu::script
