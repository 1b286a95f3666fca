// A COM port is known by its index 0-9 and named "COM" plus one digit.
#pragma once

#include "platform/base.h"

// The COM indexes the system knows: 0 to 9.
#define COM_PORT_COUNT 10

// Characters, terminator included, of every buffer that holds a port name the system makes or
// keeps: a table entry's port, the names of the COM port dialog, the port of a change of port.
#define PORT_NAME_CHARS 20
// A port name that others stored ("Port" of a binding or of a platform port, "DriverInterface")
// is read with at most PORT_VALUE_BYTES into PORT_VALUE_CHARS characters: those bytes and a
// terminator that is always there.
#define PORT_VALUE_BYTES 50
#define PORT_VALUE_CHARS (PORT_VALUE_BYTES / 2 + 1)
// The platform's short port values, an active driver's "Name" (COM3:) and the incoming port's
// "Port", are read with at most this many bytes, into the same buffers.
#define SHORT_PORT_VALUE_BYTES 20

// 1 when `portName` begins with the upper-case letters "COM".
int isComPortName(const WCHAR* portName);

// The index from the single character after "COM"; a character that is not a digit counts as
// 0, so "COM12" reads as 1.
int portIndexFromName(const WCHAR* portName);

// "COM%d" of the index into `portName` (at least 5 characters).
void formatPortName(int index, WCHAR* portName);
