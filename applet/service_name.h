// The name an SPP service is shown by: the device name and the name its record carries.
#pragma once

#include "applet/device_table.h"
#include "platform/base.h"

// The service name's bytes: UTF-8 when they are valid UTF-8, else Latin-1, cut to
// NAME_BUFFER_CHARS - 1 characters into `name` (NAME_BUFFER_CHARS, zero-filled first).
void decodeServiceName(const char* bytes, ULONG length, WCHAR* name);

// "%s(%s)" of the two names into `composed` of `capacity` characters, cut to fit; every
// character after the text is zero.
void composeServiceName(const WCHAR* deviceName, const WCHAR* serviceName, WCHAR* composed,
                        int capacity);
