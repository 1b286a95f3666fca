// The user's side: taps, typing and choices, delivered as input events on the thread that owns
// the target. Targets by control id resolve in the topmost modal window (message box, dialog)
// first, else in the active page of the property sheet.
#pragma once

#include <optional>
#include <string>

#include "platform/window.h"

namespace pelmora::emu::window::input {

// Each returns false, delivering nothing, when the target is missing, disabled or grayed.
bool tap(int id);
// `extend` adds the row to a multiple-selection list's selection instead of replacing it.
enum class Selection { replace, extend };
bool selectRow(int row, Selection selection = Selection::replace, std::optional<int> listId = std::nullopt);
bool type(int id, const std::u16string& text);
bool choose(int id, const std::u16string& entry);
bool command(UINT id);
bool softKey(int index);
// IDOK, IDCANCEL, IDYES, IDNO, ... on the topmost message box.
bool answer(int button);
bool switchTab(int index);
// The sheet's close button: the sheet returns `result`.
bool closeSheet(INT_PTR result = 1);
// To the given size, or width and height swapped.
bool rotate(std::optional<std::pair<int, int>> size = std::nullopt);

}  // namespace pelmora::emu::window::input
