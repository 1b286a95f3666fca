// Where the device store lives in the registry, and the names of its values.
#pragma once

#include "platform/base.h"

// Under HKEY_LOCAL_MACHINE.
#define STORE_APPLET_KEY u"ControlPanel\\Kastrovane"
#define STORE_DEVICE_KEY u"ControlPanel\\Kastrovane\\Device"

// Values of a binding key.
#define STORE_VALUE_NAME u"Name"
#define STORE_VALUE_PORT u"Port"
#define STORE_VALUE_PIN u"pin"
#define STORE_VALUE_PIN_LENGTH u"pinlen"
#define STORE_VALUE_SERVER_CHANNEL u"ServerChannel"
#define STORE_VALUE_PORT_HANDLE u"PortHandle"

// Values of the applet's own key: the PIN memory.
#define STORE_VALUE_LAST_PIN u"LastPin"
#define STORE_VALUE_PIN_ENTRIES u"PinEntries"

// Characters, terminator included, of the buffer that readers enumerate binding keys into.
#define BINDING_KEY_NAME_CHARS 50
// The address key text: 12 hexadecimal digits, and the colon text: six pairs joined by ':'.
#define ADDRESS_KEY_LENGTH 12
#define ADDRESS_TEXT_LENGTH 17
// Full path of a binding key: the container, a backslash and the key name.
#define BINDING_KEY_PATH_CHARS (sizeof(STORE_DEVICE_KEY) / sizeof(WCHAR) + BINDING_KEY_NAME_CHARS)
