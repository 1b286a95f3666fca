// The user's side by control: taps, typing and choices, each made of the pen and key events a
// person's hand would make at that control (pen_and_keys.h), so that each fails where a
// person's would (a control covered by another, a disabled one, one behind a modal window).
// Targets by control id resolve in the topmost modal window (message box, dialog) first, else
// in the active page of the property sheet.
#pragma once

#include <optional>
#include <string>

#include "platform/window.h"

namespace pelmora::emu::window::input {

// Each returns false, delivering nothing, when the target is missing, disabled, grayed or
// covered where the pen would touch it.
bool tap(int id);
// `extend` adds the row to a multiple-selection list's selection instead of replacing it.
enum class Selection { replace, extend };
bool selectRow(int row, Selection selection = Selection::replace, std::optional<int> listId = std::nullopt);
// A tap on the edit, its text selected, then the characters typed.
bool type(int id, const std::u16string& text);
// A tap that opens the combo box's list, then a tap on the entry.
bool choose(int id, const std::u16string& entry);
// The soft key that offers the command, then the entry of its popup.
bool command(UINT id);
bool softKey(int index);
// IDOK, IDCANCEL, IDYES, IDNO, ... on the topmost message box.
bool answer(int button);
bool switchTab(int index);
// The sheet's ok button: the pages hear PSN_KILLACTIVE and PSN_APPLY, and the sheet returns
// `result` unless a page keeps it open (applySheet).
bool closeSheet(INT_PTR result = 1);
// To the given size, or width and height swapped.
bool rotate(std::optional<std::pair<int, int>> size = std::nullopt);

}  // namespace pelmora::emu::window::input
