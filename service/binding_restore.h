// Registers the COM port of every stored binding again at start.
#pragma once

void restoreBindings();
