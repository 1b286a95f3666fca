// Discovery, pairing and binding on a running handheld: a Devices page made from the real
// template 102 on a user-interface thread of its own, a neighbourhood made by the test, the
// applet's workers run as threads of the handheld, and what the user and the peers see.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "applet_fixture.h"
#include "platform/device_manager.h"
#include "platform/kernel.h"
#include "support/ui_thread.h"

namespace pelmora::testing {

// SDP data elements, for answers a test writes byte by byte.
namespace sdp {
using Bytes = std::vector<std::uint8_t>;
Bytes uint8(std::uint8_t value);
Bytes uint16(std::uint16_t value);
Bytes uint32(std::uint32_t value);
Bytes uuid16(std::uint16_t value);
// The Bluetooth base UUID carrying a 16-bit value, in 128 bits.
Bytes uuid128(std::uint16_t shortValue);
Bytes text(const std::string& bytes);
Bytes sequence(const std::vector<Bytes>& elements);
// Attribute id / value pairs.
Bytes record(const std::vector<std::pair<std::uint16_t, Bytes>>& attributes);
// Protocol descriptor list: L2CAP, then RFCOMM on `channel`.
Bytes rfcommProtocols(std::uint8_t channel);
// A Serial Port service on `channel`, with a name attribute unless `name` is empty.
Bytes serialPortRecord(std::uint8_t channel, const std::optional<std::string>& name);
std::string hex(const Bytes& bytes);
}  // namespace sdp

struct Box {
    std::u16string text, caption;
    bool operator==(const Box&) const = default;
};

class DiscoveryFixture : public AppletFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the neighbourhood: {"radio": ..., "devices": [...]} as world.json holds it.
    void useWorld(const nlohmann::json& world);
    // Only these COM indexes are offered for Bluetooth serial ports.
    void offerPorts(const std::vector<int>& indexes);
    // The PIN memory of the applet's key.
    void rememberLastPin(const std::u16string& pin);
    void storePinEntries(const std::vector<std::u16string>& pins);

    // The table is reset from the store and the list shows its rows, as before a search.
    void resetPage();

    // A worker started as a thread of the handheld, and its end awaited. A PIN dialog still
    // open while the end is awaited is counted and cancelled, so that no worker waits for good.
    // When the workers have ended, everything the platform handed them must be back: Winsock
    // started no more often than cleaned up, no lookup or other handle left open but the
    // workers' own, no module left loaded, no ACL connection left open, every SDP object
    // released and every block freed. Workers that kept any of it fail the test.
    HANDLE startWorker(LPTHREAD_START_ROUTINE routine, LPVOID parameter);
    bool finishWorker(HANDLE worker);
    bool runWorker(LPTHREAD_START_ROUTINE routine, LPVOID parameter);
    // Runs bindDevices on a worker thread.
    bool runBind(int fromSelection);
    HANDLE startBind(int fromSelection);

    // The PIN dialog: waits until it shows, then the user types `pin` and taps the accepting
    // button (or cancels). False when no dialog showed.
    bool waitForPinDialog();
    bool typePin(const std::u16string& pin);
    bool cancelPinDialog();
    // The PIN dialog showing now, or null.
    HWND pinDialog() { return openPinDialog(); }
    // The PIN dialogs seen so far (distinct windows).
    int pinDialogsShown() const { return (int)pinDialogs_.size(); }

    // The message boxes shown, by the strings they show.
    std::vector<Box> boxes();
    Box box(UINT textId, UINT captionId);
    // Every text the status line was given, in order.
    std::vector<std::u16string> statusTexts();
    bool debugSaid(const std::string& line);
    std::string debugText();
    // The btd.dll ports registered: name ("COM5:") and the record each was given.
    std::vector<std::pair<std::u16string, PORTEMUPortParams>> btdPorts();
    DWORD registerPort(int index, int channel, BT_ADDR address);

    // True when no output a user or a log can see holds `pin`: debug output, status line,
    // list, message boxes.
    bool pinNowhereShown(const std::string& pin);

    HWND page = nullptr;

private:
    // What the platform has handed out to the test's process at one moment.
    struct Holdings {
        int winsockStarts = 0;
        std::size_t handles = 0, modules = 0, links = 0;
        std::size_t comObjects = 0, comBlocks = 0, foreignFrees = 0;
        bool operator==(const Holdings&) const = default;
    };
    static Holdings holdings();
    int workersRunning() const;
    // Taken when a worker starts while none runs; compared when the last running one ends.
    Holdings beforeWorkers_;
    int workersSince_ = 0;

    std::unique_ptr<UiThread> ui_;
    std::atomic<bool> pageReady_{false};
    HWND openPinDialog();
    std::set<HWND> pinDialogs_;
    std::vector<HANDLE> workers_;
};

}  // namespace pelmora::testing
