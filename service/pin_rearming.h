// Hands a bound device's stored PIN to the stack whenever the stack reports activity for it.
#pragma once

#include "platform/base.h"

// Makes ready for a new runPinRearming; called before its thread starts.
void preparePinRearming();

// Runs until the notification queue is closed or fails; releases what it acquired.
void runPinRearming();

// Asks a running (or starting) runPinRearming to end: closes its queue.
void stopPinRearming();
