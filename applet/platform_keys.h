// The platform's registry keys and values that the applet reads or writes, all under
// HKEY_LOCAL_MACHINE unless said otherwise.
#pragma once

// The ports offered for Bluetooth serial use ("SupportedPorts"), with one subkey per platform
// Bluetooth serial port ("Port").
#define SERIAL_PORTS_KEY u"Software\\Microsoft\\Bluetooth\\Serial\\Ports"
#define SERIAL_PORTS_VALUE_SUPPORTED u"SupportedPorts"
#define SERIAL_PORT_VALUE_PORT u"Port"
// The platform's incoming Bluetooth serial port, a subkey of the port list: its "Port" and the
// settings it is served with.
#define INCOMING_PORT_KEY SERIAL_PORTS_KEY u"\\Incoming"
#define INCOMING_VALUE_KEEP_DCD u"KeepDCD"
#define INCOMING_VALUE_REMOTE_DCB u"RemoteDCB"
#define INCOMING_VALUE_ENCRYPTION u"Encryption"
#define INCOMING_VALUE_AUTHENTICATION u"Authentication"
#define INCOMING_VALUE_SERVER u"Server"

// Every active driver has a subkey here with its device name ("Name", such as COM3:).
#define ACTIVE_DRIVERS_KEY u"Drivers\\Active"
#define ACTIVE_DRIVER_VALUE_NAME u"Name"

// The GPS multiplexer's own port.
#define GPS_MULTIPLEXER_KEY u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer"
#define GPS_MULTIPLEXER_VALUE_PORT u"DriverInterface"

// Bluetooth switched off by policy: a non-zero "Disabled".
#define BLUETOOTH_POLICY_KEY u"Comm\\NetworkPolicy\\Bluetooth"
#define BLUETOOTH_POLICY_VALUE u"Disabled"

// The owner's name: "Name" of the owner's key under HKEY_CURRENT_USER, else of the device's
// identity.
#define OWNER_KEY u"ControlPanel\\Owner"
#define IDENT_KEY u"Ident"
#define OWNER_VALUE_NAME u"Name"
