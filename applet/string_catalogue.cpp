/*
 * Ties LoadStringW to the applet's shared `resourceLibrary` handle.
 */
#include "applet/string_catalogue.h"

#include "applet/applet_state.h"
#include "platform/resources.h"

int loadString(UINT id, LPWSTR buffer, int capacity) {
    return LoadStringW(resourceLibrary, id, buffer, capacity);
}
