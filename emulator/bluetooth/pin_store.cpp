/*
 * Keeps PINs by device address in memory and mirrors them to a text file once one is attached.
 * Changes made through set, remove and clear rewrite the whole file before the lock is released,
 * so file and map follow the same order. Without a file the store works in memory alone. Attaching
 * and detaching replace or drop the map without writing.
 */
#include "pin_store.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "kernel/locked_copy.h"

namespace pelmora::emu::bluetooth {

namespace {
// One line a PIN: the address and the PIN's length in hexadecimal, then its 16 bytes.
constexpr const char* hexDigits = "0123456789abcdef";

// A missing file gives an empty map, while one bad line gives nullopt for the whole file, so a
// partly read set is not used. If an address occurs twice, the later line wins.
std::optional<std::map<BT_ADDR, HeldPin>> readPins(const std::filesystem::path& file) {
    std::map<BT_ADDR, HeldPin> pins;
    std::ifstream in(file);
    if (!in) return pins;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, length, bytes;
        if (!(fields >> address >> length >> bytes) || bytes.size() != 32) return std::nullopt;
        HeldPin pin;
        // stoi and stoull throw on text that is not a number or is out of range; the handler turns
        // that into an unreadable file.
        try {
            pin.length = std::stoi(length, nullptr, 16);
            for (std::size_t i = 0; i < 16; ++i)
                pin.bytes[i] = std::uint8_t(std::stoi(bytes.substr(2 * i, 2), nullptr, 16));
            if (pin.length < 1 || pin.length > 16) return std::nullopt;
            pins[std::stoull(address, nullptr, 16)] = pin;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return pins;
}
}  // namespace

void PinStore::attach(std::filesystem::path file) {
    auto kept = readPins(file);
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    pins_ = kept ? std::move(*kept) : std::map<BT_ADDR, HeldPin>{};
    handovers_ = 0;
}

void PinStore::detach() {
    std::lock_guard lock(mutex_);
    file_.reset();
    pins_.clear();
    handovers_ = 0;
}

void PinStore::keep() const {
    if (!file_) return;
    std::string text;
    for (const auto& [address, pin] : pins_) {
        char line[80];
        // Address 0x1122334455 with length 16 gives "001122334455 10 ", followed by 32 digits for
        // the bytes. The length is in hexadecimal, as readPins expects.
        std::snprintf(line, sizeof line, "%012llx %x ", static_cast<unsigned long long>(address),
                      unsigned(pin.length));
        text += line;
        for (std::uint8_t byte : pin.bytes) {
            text += hexDigits[byte >> 4];
            text += hexDigits[byte & 15];
        }
        text += '\n';
    }
    // Made whole beside the file, readable by the owner alone, then put in its place.
    const std::filesystem::path staged = file_->string() + ".new";
    {
        std::ofstream out(staged, std::ios::trunc);
        // The permissions are narrowed before the text goes in, so the PINs are not written under
        // the default mode.
        std::filesystem::permissions(staged, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        out << text;
        // The flush brings out a failed write before the rename, so the previous file stays in
        // place on an error.
        if (!out.flush()) throw std::runtime_error("the stack's PINs cannot be kept in " + file_->string());
    }
    std::fill(text.begin(), text.end(), '\0');
    std::filesystem::rename(staged, *file_);
}

void PinStore::set(BT_ADDR address, const HeldPin& pin) {
    std::lock_guard lock(mutex_);
    pins_[address] = pin;
    ++handovers_;
    keep();
}

bool PinStore::remove(BT_ADDR address) {
    std::lock_guard lock(mutex_);
    if (pins_.erase(address) == 0) return false;
    keep();
    return true;
}

void PinStore::clear() {
    std::lock_guard lock(mutex_);
    pins_.clear();
    handovers_ = 0;
    // Writing the empty map empties the file too, so a later attach does not bring the revoked
    // PINs back.
    keep();
}

bool PinStore::holdsAny(BT_ADDR address) const {
    std::lock_guard lock(mutex_);
    return pins_.count(address) > 0;
}

bool PinStore::holds(BT_ADDR address, std::string_view pin) const {
    std::lock_guard lock(mutex_);
    auto found = pins_.find(address);
    if (found == pins_.end() || found->second.length < 0) return false;
    const auto length = std::size_t(found->second.length);
    // Only the first `length` bytes count; whatever was handed over after them does not affect the
    // match.
    return length == pin.size() && std::memcmp(found->second.bytes.data(), pin.data(), length) == 0;
}

std::optional<HeldPin> PinStore::held(BT_ADDR address) const {
    return kernel::lockedCopy(mutex_, pins_, address);
}

unsigned PinStore::handovers() const {
    std::lock_guard lock(mutex_);
    return handovers_;
}

}  // namespace pelmora::emu::bluetooth
