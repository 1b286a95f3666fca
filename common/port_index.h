// A COM port is known by its index 0-9 and named "COM" plus one digit.
#pragma once

#include "platform/base.h"

// The COM indexes the system knows: 0 to 9.
#define COM_PORT_COUNT 10

// 1 when `portName` begins with the upper-case letters "COM".
int isComPortName(const WCHAR* portName);

// The index from the single character after "COM"; a character that is not a digit counts as
// 0, so "COM12" reads as 1.
int portIndexFromName(const WCHAR* portName);

// "COM%d" of the index into `portName` (at least 5 characters).
void formatPortName(int index, WCHAR* portName);
