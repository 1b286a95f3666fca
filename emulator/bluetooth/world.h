// The Bluetooth neighbourhood of the handheld (world.json): the local radio and the remote
// devices around it. A world is checked whole: the first field that is wrong, or that no
// object of its kind has, is named, and nothing of a wrong world is used.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/fault_plan.h"
#include "link/behaviour_catalogue.h"
#include "platform/base.h"
#include "service_records.h"
#include "text/input_file.h"

namespace pelmora::emu::bluetooth {

class WorldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's hardware status values (BthGetHardwareStatus).
enum class HardwareStatus : int {
    unknown = 0,
    notPresent = 1,
    initializing = 2,
    running = 3,
    shutdown = 4,
    error = 5,
};

// The radio modes of bthutil: 0 off, 1 connectable, 2 discoverable.
enum class RadioMode : int { off = 0, connectable = 1, discoverable = 2 };

std::string_view radioModeName(RadioMode mode);
std::optional<RadioMode> radioModeNamed(std::string_view name);

struct LocalRadio {
    HardwareStatus hardwareStatus = HardwareStatus::running;
    bool stackRunning = true;
    RadioMode mode = RadioMode::connectable;
    // The devices the handheld has paired with; the keys last across power cycles.
    std::set<BT_ADDR> linkKeys;
};

struct RemoteDevice {
    BT_ADDR address = 0;
    std::string name;  // UTF-8; empty: the device reports none
    std::string pin;   // what the device expects when paired; empty: none
    bool inRange = true;
    bool discoverable = true;
    // When it answers an inquiry; unset: by its place in the list (answerAfterMsAt).
    std::optional<unsigned> answerAfterMs;
    // Its SDP records, or in their place the bytes of its whole answer (sdp_encoder.h).
    std::vector<ServiceRecord> services;
    std::optional<std::vector<BYTE>> sdpResponse;
};

class World {
public:
    // The deepest nesting of arrays and objects a world.json may have.
    static constexpr std::size_t maximumDepth = 64;
    static constexpr unsigned longestAnswerMs = 60000;
    // The largest world.json read: 100,000 devices take about 6 MiB.
    static constexpr std::size_t largestFile = 16 * mebibyte;

    LocalRadio radio;
    std::vector<RemoteDevice> devices;
    // Platform functions that fail for the session this world is booted with (world_faults.h).
    std::vector<kernel::Fault> faults;
    // The GPX tracks the services name, read from beside world.json when the world is loaded
    // and written beside it when it is saved.
    link::TrackCatalogue tracks;

    // The devices a user meets, around a running radio.
    static World defaultWorld();

    // Throws WorldError naming the field that is wrong.
    static World fromJson(const nlohmann::json& document);
    // The same from text; refuses nesting deeper than maximumDepth before it is parsed.
    static World fromText(std::string_view text);
    nlohmann::json toJson() const;

    // Throws WorldError, naming the file, when it cannot be read or is not a world, or when a
    // track it names is not a GPX file with points beside it.
    static World load(const std::filesystem::path& file);
    // Written whole to a temporary file first, so that a failed write leaves the old world; the
    // tracks go beside it first.
    void save(const std::filesystem::path& file) const;

    // Reads the tracks the services name from beside `file`. Throws WorldError.
    void readTracks(const std::filesystem::path& file);

    const RemoteDevice* find(BT_ADDR address) const;
    RemoteDevice* find(BT_ADDR address);
    // The device's answer time: its own, or a few hundred ms growing with its place.
    unsigned answerAfterMsAt(std::size_t index) const;
};

}  // namespace pelmora::emu::bluetooth
