// Arguments of the window steps: control ids, rows and indexes, states, screen sizes.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "step_registry.h"

namespace pelmora::emu::script {

// A control id, 0 to 65535.
int controlId(const std::string& text);
// A row or index, 0 and up.
int index(const std::string& text);
// A position on the screen in pixels, 0 and up.
int pixel(const std::string& text);
// One of the two words; true for the first.
bool either(const std::string& text, const char* first, const char* second);
// "WIDTHxHEIGHT".
std::pair<int, int> screenSize(const std::string& text);

// Checks of steps whose first argument is a control id, or a row or index.
void checkId(const Arguments& arguments);
void checkIndex(const Arguments& arguments);

}  // namespace pelmora::emu::script
