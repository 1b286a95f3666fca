// The Bluetooth neighbourhood of the handheld (world.json): the local radio and the remote
// devices around it. Fields this version does not know are kept as they are when the world is
// written back, so that a newer world survives an older emulator.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base.h"
#include "service_records.h"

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

struct LocalRadio {
    HardwareStatus hardwareStatus = HardwareStatus::running;
    bool stackRunning = true;
    RadioMode mode = RadioMode::connectable;
    nlohmann::json unknownFields = nlohmann::json::object();
};

struct RemoteDevice {
    BT_ADDR address = 0;
    std::string name;
    std::string pin;  // what the device expects when paired; empty: none
    nlohmann::json unknownFields = nlohmann::json::object();
    // Its SDP records, or in their place the bytes of its whole answer (sdp_encoder.h).
    std::vector<ServiceRecord> services;
    std::optional<std::vector<BYTE>> sdpResponse;
};

class World {
public:
    LocalRadio radio;
    std::vector<RemoteDevice> devices;
    nlohmann::json unknownFields = nlohmann::json::object();

    // A few plausible devices around a running radio.
    static World defaultWorld();

    // Throws WorldError naming what is wrong.
    static World fromJson(const nlohmann::json& document);
    nlohmann::json toJson() const;

    // Throws WorldError when the file cannot be read or is not a world.
    static World load(const std::filesystem::path& file);
    // Written whole to a temporary file first, so that a failed write leaves the old world.
    void save(const std::filesystem::path& file) const;

    const RemoteDevice* find(BT_ADDR address) const;
};

}  // namespace pelmora::emu::bluetooth
