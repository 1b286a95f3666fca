/*
 * Keeps the gallery's walk through the applet as one script text, together with the small registry
 * and world files its steps load by name. Both functions hand out a reference to a function-local
 * static, built on the first call and shared by every later one. The script is one long session in
 * which later steps build on the state earlier ones left, so its lines cannot be reordered freely.
 */
#include "gallery_road.h"

namespace pelmora::cli {

// Everything between the raw string's parentheses is script, so a note added there must be a `#`
// line of the script and not a C++ comment. Some steps depend on others far above: the COM port
// pictures need the device bound with PIN 1234, which `expect rows 2` checks first. The search
// fault is given without `always` and a second search follows with no `fault clear`, while the
// registry fault is given with `always` and is cleared before the next tap.
const std::string& galleryRoad() {
    // Steps by control id, so that the same road holds in every language. The installer's
    // language and the screen size come before it.
    static const std::string road = R"(# The installer's notice.
picture install-notice "The installer's notice"
answer ok
wait
# Bluetooth off by the administrator: the refusal, then the control panel behind it.
reg import policy_disabled.reg
open
wait
picture refused-by-policy "Opening refused: Bluetooth turned off by the administrator"
answer ok
wait
picture control-panel "The control panel's Connections tab with the applet's item"
reg import policy_enabled.reg
open
wait
picture devices-empty "The Devices page before a search"
# The stack's network down when a search begins: the search cannot be made.
fault WSALookupServiceBeginW 10050
tap 1005
wait
picture operation-failed "A search that cannot be made"
answer ok
wait
tap 1005
wait
select 1
wait
picture devices-found "The Devices page with the devices found, one selected"
softkey 0
wait
picture devices-menu "The Devices page's menu"
softkey 0
wait
softkey 1
wait
picture pin-dialog "The PIN dialog"
tap 1014
wait
picture invalid-pin "An empty PIN"
answer ok
wait
type 1013 9999
tap 1014
wait
picture connection-failed "A wrong PIN"
answer ok
wait
select 3
wait
softkey 1
wait
type 1013 0000
tap 1014
wait
picture no-serial-service "A device without a serial port"
answer ok
wait
tap 1005
wait
select 1
wait
softkey 1
wait
type 1013 1234
tap 1014
wait
expect rows 2
picture devices-bound "The Devices page with a bound device"
select 0
wait
command 3003
wait
picture com-port-dialog "The COM port dialog"
tap 1008
wait
picture com-port-list "The COM port dialog with its list open"
choose 1008 COM2
wait
tap 1009
wait
tab 1
wait
picture settings-page "The Settings page"
tap 1002
wait
picture soft-reset-notice "The notice that a soft reset applies the change"
answer ok
wait
picture settings-incoming-port "The Settings page with the incoming port on"
tap 1002
wait
answer ok
wait
# The object store full when the incoming port is written: the port's line says it failed.
fault RegSetValueExW 112 always
tap 1002
wait
picture incoming-port-not-written "The Settings page when the incoming port cannot be written"
fault clear
tap 1002
wait
answer ok
wait
exit
wait
# A handheld whose serial driver offers two ports, the two the bound scanner holds: no port is
# left for a change, nor for the incoming port.
reg import two_ports.reg
open
wait
select 0
wait
command 3003
wait
picture no-free-port "No free COM port for a change of port"
answer ok
wait
tab 1
wait
tap 1002
wait
picture settings-no-free-port "The Settings page when no port is free for the incoming port"
exit
wait
# No Bluetooth hardware: the other refusal.
world no_radio.json
open
wait
picture refused-no-radio "Opening refused: no Bluetooth hardware"
answer ok
wait
)";
    return road;
}

// Each name must match the one a `reg import` or `world` line of the road uses. The two policy
// files differ only in the dword, 1 and then 0, so the second import undoes the first and the next
// `open` gets past the refusal. The doubled backslashes are C++ escapes; the file itself has
// single ones.
const std::vector<std::pair<std::string, std::string>>& galleryRoadFiles() {
    static const std::vector<std::pair<std::string, std::string>> files{
        {"policy_disabled.reg",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Comm\\NetworkPolicy\\Bluetooth]\n\"Disabled\"=dword:00000001\n"},
        {"policy_enabled.reg",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Comm\\NetworkPolicy\\Bluetooth]\n\"Disabled\"=dword:00000000\n"},
        {"two_ports.reg",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Bluetooth\\Serial\\Ports]\n"
         "\"SupportedPorts\"=hex(7):43,4f,4d,38,00,43,4f,4d,39,00,00\n"},
        {"no_radio.json", "{\"radio\": {\"hardwareStatus\": \"notPresent\"}, \"devices\": []}\n"},
    };
    return files;
}

}  // namespace pelmora::cli
