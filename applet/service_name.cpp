#include "applet/service_name.h"

#include <cstring>

#include "platform/kernel.h"
#include "platform/wide_runtime.h"

// Enough bytes of UTF-8 for every one of NAME_BUFFER_CHARS - 1 characters.
#define NAME_UTF8_BYTES_MAX ((NAME_BUFFER_CHARS - 1) * 4)

void decodeServiceName(const char* bytes, ULONG length, WCHAR* name) {
    memset(name, 0, NAME_BUFFER_CHARS * sizeof(WCHAR));
    if (length == 0) return;
    int whole = length > 0x7FFFFFFF ? 0x7FFFFFFF : (int)length;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, whole, nullptr, 0) > 0) {
        int part = whole;
        if (part > NAME_UTF8_BYTES_MAX) {
            part = NAME_UTF8_BYTES_MAX;
            while (part > 0 && ((unsigned char)bytes[part] & 0xC0) == 0x80) part--;
        }
        WCHAR decoded[NAME_UTF8_BYTES_MAX + 1];
        int chars = MultiByteToWideChar(CP_UTF8, 0, bytes, part, decoded, NAME_UTF8_BYTES_MAX);
        if (chars > NAME_BUFFER_CHARS - 1) {
            chars = NAME_BUFFER_CHARS - 1;
            // Never half a surrogate pair.
            if (decoded[chars - 1] >= 0xD800 && decoded[chars - 1] <= 0xDBFF) chars--;
        }
        if (chars > 0) memcpy(name, decoded, chars * sizeof(WCHAR));
        name[chars] = 0;
        return;
    }
    ULONG chars = length < NAME_BUFFER_CHARS - 1 ? length : NAME_BUFFER_CHARS - 1;
    for (ULONG i = 0; i < chars; i++) name[i] = (WCHAR)(unsigned char)bytes[i];
}

void composeServiceName(const WCHAR* deviceName, const WCHAR* serviceName, WCHAR* composed,
                        int capacity) {
    // The whole buffer is written into the store later: no byte of it may be left over.
    memset(composed, 0, capacity * sizeof(WCHAR));
    _snwprintf(composed, capacity - 1, u"%s(%s)", deviceName, serviceName);
    composed[capacity - 1] = 0;
}
