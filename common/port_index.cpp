/*
 * Converts between a port index and its "COM" name, using one digit when reading.
 */
#include "port_index.h"

#include "platform/wide_runtime.h"

int isComPortName(const WCHAR* portName) {
    return wcsncmp(portName, u"COM", 3) == 0 ? 1 : 0;
}

int portIndexFromName(const WCHAR* portName) {
    // Bare "COM" has no digit and yields 0.
    if (wcslen(portName) < 4) return 0;
    WCHAR digit = portName[3];
    if (digit < u'0' || digit > u'9') return 0;
    return digit - u'0';
}

void formatPortName(int index, WCHAR* portName) { wsprintfW(portName, u"COM%d", index); }
