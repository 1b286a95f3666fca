// What the applet's tests reach inside the applet library: its operations and its module-level
// state, named as the applet names them.
//
// The tests load a build of pelmoracpl.cpl that carries applet_internals.cpp as well; its one
// extra export hands out a table of the library's own addresses of everything listed here. A
// test that needs a function or a variable of the applet adds its name to one of the lists.
#pragma once

#include "applet/applet_state.h"
#include "applet/binding_workflow.h"
#include "applet/device_list.h"
#include "applet/device_store.h"
#include "applet/device_table.h"
#include "applet/inquiry.h"
#include "applet/message_boxes.h"
#include "applet/page_layout.h"
#include "applet/pairing.h"
#include "applet/pin_dialog.h"
#include "applet/port_allocator.h"
#include "applet/property_sheet.h"
#include "applet/radio_mode.h"
#include "applet/selected_binding.h"
#include "applet/spp_records.h"
#include "applet/spp_search.h"
#include "applet/reporter.h"
#include "applet/string_catalogue.h"
#include "applet/worker_threads.h"

#define PELMORA_APPLET_OPERATIONS(X) \
    X(loadBindings)                  \
    X(saveBinding)                   \
    X(deleteStoredBinding)           \
    X(moveBindingToPort)             \
    X(lockDeviceTable)               \
    X(unlockDeviceTable)             \
    X(clearDeviceTable)              \
    X(appendDeviceEntry)             \
    X(entryOfRow)                    \
    X(removeDeviceRow)               \
    X(isDuplicateAddress)            \
    X(resetDeviceTable)              \
    X(addDeviceListColumns)          \
    X(fillDeviceList)                \
    X(selectedRow)                   \
    X(deleteSelectedBinding)         \
    X(changeSelectedPort)            \
    X(computeScaleFactors)           \
    X(layoutPage)                    \
    X(scanFreePorts)                 \
    X(findFreePort)                  \
    X(loadString)                    \
    X(showErrorMessage)              \
    X(pairingPinLengthFor)           \
    X(setPairingPin)                 \
    X(readFlag)                      \
    X(writeFlag)                     \
    X(pinDialogProc)                 \
    X(reportTo)                      \
    X(clearStatus)                   \
    X(readRadioMode)                 \
    X(setRadioMode)                  \
    X(inquiryThread)                 \
    X(pairDevice)                    \
    X(searchSppServices)             \
    X(ServiceAndAttributeSearchParse) \
    X(bindThread)                    \
    X(bindDevices)                   \
    X(placeFoundServices)            \
    X(markPortFailed)                \
    X(propertySheetCallback)

#define PELMORA_APPLET_STATE(X) \
    X(appletInstance)           \
    X(resourceLibrary)          \
    X(devicesPage)              \
    X(pairingPin)               \
    X(pairingPinLength)         \
    X(deviceTable)              \
    X(devicesPageScale)         \
    X(settingsPageScale)        \
    X(devicesMenuBar)           \
    X(softKeyMenu)              \
    X(pairingPinAddress)        \
    X(searchBusy)               \
    X(stopSearch)               \
    X(bindBusy)                 \
    X(typedPin)                 \
    X(typedPinLength)           \
    X(failedPorts)              \
    X(inquiryThreadHandle)

struct AppletInternals {
#define PELMORA_APPLET_ADDRESS(name) decltype(&::name) name;
    PELMORA_APPLET_OPERATIONS(PELMORA_APPLET_ADDRESS)
    PELMORA_APPLET_STATE(PELMORA_APPLET_ADDRESS)
#undef PELMORA_APPLET_ADDRESS
};

// The export of the test build that returns the table.
#define APPLET_INTERNALS_EXPORT u"PelmoraAppletInternals"
typedef const AppletInternals* (*AppletInternalsExport)();
