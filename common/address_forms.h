// The three forms of a remote device address and the binding key name made from them.
#pragma once

#include "platform/base.h"

// "%04x%08x" of NAP and SAP into `key` (at least 13 characters).
void formatAddressKey(BT_ADDR address, WCHAR* key);

// The 12 characters of `key` in six pairs joined by ':' into `text` (at least 18 characters).
void formatAddressText(const WCHAR* key, WCHAR* text);

// The service's rule: the first 4 characters as hex give the NAP, the next 8 the SAP.
BT_ADDR addressFromKeyName(const WCHAR* keyName);

// The applet's rule: the name scanned with "%I64x(%d)"; the channel in the name is not used.
BT_ADDR addressFromKeyNameScan(const WCHAR* keyName);

// The address key text followed by "(%d)" of the channel into `keyName` (BINDING_KEY_NAME_CHARS).
void formatBindingKeyName(const WCHAR* key, int channel, WCHAR* keyName);

// 1 when the first 12 characters of `keyName` equal the address key text `key`, exactly.
int keyNameMatchesAddress(const WCHAR* keyName, const WCHAR* key);
