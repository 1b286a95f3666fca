// Every line the applet and the service write to the platform's debug output.
//
// These texts are fixed: tests, scripts and the people who watch the debug output match them
// byte for byte, prefixes and line ends included. Change none of them; a new line gets a new
// entry here.
#pragma once

// The applet: its entry and the property sheet.
#define DEBUG_RESOURCES_NOT_LOADED u"Ostravel: Error loading Resource DLL in CreatePropertySheets\r\n"
#define DEBUG_QUITTING u"Quitting Ostravel\r\n"
#define DEBUG_OWNER_WINDOW_FAILED u"Failed to create window\r\n"
#define DEBUG_SHEET_PAGE_FAILED u"Setup_BT CreatePropertySheet CreatePropertySheetPage() failed\r\n"
#define DEBUG_SHEET_FAILED u"Setup_BT CreatePropertySheet PropertySheet() failed\r\n"

// The applet: the Devices page and its workers.
#define DEBUG_SEARCH_RUNNING u"Discovery already in progress\r\n"
#define DEBUG_BIND_RUNNING u"Drumveil: ERROR: Binding already in progress\r\n"
#define DEBUG_PAGE_PORT_NOT_CHANGED u"Drumveil: ERROR: Could not change the COM port\r\n"
#define DEBUG_TABLE_FULL u"Drumveil: ERROR: Device table full, %d not listed\r\n"

// The applet: the device store.
#define DEBUG_BINDINGS_NOT_LOADED \
    u"Drumveil: ERROR: Device table full, %d stored bindings not loaded\r\n"
#define DEBUG_DELETING_KEY u"Deleting key: %s\r\n"
#define DEBUG_PORT_NOT_CHANGED u"Drumveil: ERROR: Could not change COM port\r\n"

// The applet's load and the service's restore pass: a binding key without all of its values,
// left by a save that was stopped, is removed.
#define DEBUG_PARTIAL_BINDING_REMOVED u"Removing incomplete binding key: %s\r\n"

// The applet: inquiry, service search and binding.
#define DEBUG_WINSOCK_FAILED u"Could not initialize winsock! Error = %d\n"
#define DEBUG_SOCKET_ERROR u"Socket Error: %d, Make sure Bluetooth is turned on."
#define DEBUG_RADIO_ON u"Turning on the BT radio\r\n"
#define DEBUG_LOOKUP_FAILED u"Drumveil: ERROR: Could not discover services on device.\r\n"
#define DEBUG_NO_SERVICE_ANSWER u"Drumveil: Error while discovering services on device\r\n"
#define DEBUG_PARSE_FAILED u"Drumveil: ERROR: ServiceAndAttributeSearchParse\r\n"
#define DEBUG_NO_SPP u"Drumveil: Device does not support SPP\r\n"
#define DEBUG_NO_CLASS_LIST u"Couldn't get profile descriptor list\r\n"
#define DEBUG_SPP_FOUND u"Found a SPP!\r\n"
#define DEBUG_SPP_128_FOUND u"Found a 128-bit SPP!\r\n"
#define DEBUG_MISFORMATTED_RECORD u"Drumveil: ERROR: Misformatted SDP Record\r\n"
#define DEBUG_REGISTERING u"Registering %X-%X on COM%d at channel %d\r\n"
#define DEBUG_BINDING_NOT_SAVED u"Drumveil: ERROR: Could not write to the registry\r\n"

// The applet: pairing.
#define DEBUG_PAIRING u"Discover pin on %X:%X\r\n"
#define DEBUG_NO_APPLET_KEY u"Going false 1\r\n"
#define DEBUG_NO_PIN_ENTRIES u"Going false 2\r\n"
#define DEBUG_SET_PIN_FAILED u"BthSetPIN Failed!\r\n"
#define DEBUG_PAIRING_FUNCTIONS_MISSING u"Drumveil: ERROR: Bluetooth functions not found\r\n"

// The applet: the Settings page's incoming port.
#define DEBUG_NO_FREE_PORT u"ERROR: No Available COM Ports\r\n"
#define DEBUG_INCOMING_NOT_WRITTEN u"ERROR writing to registry\r\n"

// The service.
#define DEBUG_SERVICE_INIT u"#####    Pelmora Service Init      #####\r\n"
#define DEBUG_SERVICE_DEINIT u"PMR_Deinit: Called with 0x%x\r\n"
