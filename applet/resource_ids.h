// Numbers of the applet's resources: its own dialogs and icon, and the strings and menu of the
// resource library.
#pragma once

// Dialog templates and icon of the applet library (appletInstance).
#define IDD_SETTINGS_PAGE 101
#define IDD_DEVICES_PAGE 102
#define IDD_PIN_DIALOG 104
#define IDD_PORT_DIALOG 110
#define IDI_APPLET 109
// Named by the Settings page's menu bar, which is created empty: no such resource exists.
#define IDR_SETTINGS_MENU_BAR 112

// Controls of the Settings page (101).
#define IDC_RADIO_ON 1003
#define IDC_DISCOVERABLE 1001
#define IDC_DISCOVERABLE_LABEL 40040
#define IDC_INCOMING_PORT 1002
#define IDC_INCOMING_PORT_LABEL 40041
#define IDC_INCOMING_PORT_CAPTION 1019
#define IDC_INCOMING_PORT_NAME 1018
#define IDC_OWNER_NAME_CAPTION 40042
#define IDC_OWNER_NAME 1004

// Controls of the Devices page (102).
#define IDC_STATUS_LINE 1017
#define IDC_SEARCH_BUTTON 1005
#define IDC_DEVICE_LIST 1011

// Controls of the PIN dialog (104).
#define IDC_PIN_EDIT 1013
#define IDC_PIN_OK 1014
#define IDC_PIN_CANCEL 1015
#define IDC_PIN_PROMPT 1016

// Controls of the COM port dialog (110); its confirming button is IDOK.
#define IDC_PORT_LIST 1008
#define IDC_PORT_PROMPT 40043
#define IDC_PORT_CANCEL 1009

// The Devices page's menu in the resource library and the commands it sends.
#define IDR_DEVICES_MENU 3037
#define IDM_SEARCH 3001
#define IDM_DELETE_BINDING 3002
#define IDM_CHANGE_PORT 3003
#define IDM_BIND 3038
// The menu bar's soft key, counted from 0, that carries the bind command.
#define BIND_SOFT_KEY 1

// Strings of the resource library.
#define IDS_ERROR_CAPTION 3004
#define IDS_GENERAL_ERROR 3005
#define IDS_NO_SERIAL_SERVICE 3006
#define IDS_INCOMING_PORT_OFF 3008
#define IDS_COLUMN_NAME 3009
#define IDS_COLUMN_ADDRESS 3010
#define IDS_COLUMN_PORT 3011
#define IDS_BAD_PIN_CAPTION 3012
#define IDS_BAD_PIN 3013
#define IDS_PAIRING_STATUS 3014
#define IDS_TRYING_STORED_PIN 3015
#define IDS_CONNECT_FAILED_CAPTION 3016
#define IDS_CONNECT_FAILED 3017
#define IDS_NO_FREE_PORT_LABEL 3018
#define IDS_NO_FREE_PORT 3019
#define IDS_RADIO_ON 3020
#define IDS_DISCOVERABLE_LABEL 3021
#define IDS_INCOMING_PORT_LABEL 3022
#define IDS_INCOMING_PORT_CAPTION 3023
#define IDS_OWNER_NAME_CAPTION 3024
#define IDS_SEARCH_BUTTON 3025
#define IDS_PORT_DIALOG_TITLE 3026
#define IDS_OK_BUTTON 3027
#define IDS_PORT_DIALOG_PROMPT 3028
#define IDS_CANCEL_BUTTON 3029
#define IDS_PIN_DIALOG_TITLE 3030
#define IDS_PIN_DIALOG_PROMPT 3031
#define IDS_APPLET_NAME 3032
#define IDS_APPLET_DESCRIPTION 3033
#define IDS_SETTINGS_TAB 3034
#define IDS_DEVICES_TAB 3035
#define IDS_POLICY_DISABLED 3039
#define IDS_NOTICE_CAPTION 3040
#define IDS_NOTICE 3041
#define IDS_NO_BLUETOOTH 3042
