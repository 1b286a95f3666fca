// Built into the test build of the applet library only: the addresses of the applet's
// operations and state, for the tests that load that build.
#include "applet_internals.h"

extern "C" __attribute__((visibility("default"))) const AppletInternals* PelmoraAppletInternals() {
#define PELMORA_APPLET_ADDRESS(name) &::name,
    static const AppletInternals table = {
        PELMORA_APPLET_OPERATIONS(PELMORA_APPLET_ADDRESS) PELMORA_APPLET_STATE(PELMORA_APPLET_ADDRESS)};
#undef PELMORA_APPLET_ADDRESS
    return &table;
}
