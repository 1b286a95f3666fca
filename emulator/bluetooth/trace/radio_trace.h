// The handheld's radio traffic as the host controller interface would carry it, written to a
// btsnoop file while a trace runs (`run --trace FILE`, the script step `trace FILE`): the
// stack's operations tell the trace what they did, and the trace writes the packets a real
// controller would exchange for it, with the PIN replies and link keys replaced by a mark.
// The last packets are kept as lines, the way btmon prints them, for the browser view.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/link/link_tap.h"
#include "btsnoop_file.h"
#include "handheld/handheld.h"

namespace pelmora::emu::bluetooth {
class SdpRestriction;
}

namespace pelmora::emu::bluetooth::trace {

// How an authentication went, as the stack decided it.
enum class Authentication { withLinkKey, withPin, refused };

class RadioTrace : public Component {
public:
    explicit RadioTrace(Handheld& handheld);
    ~RadioTrace() override;

    // The trace of the open handheld, or null when no handheld is open.
    static RadioTrace* current();

    // Starts writing to `file`, ending a trace that ran; throws TraceError naming the file.
    void start(const std::filesystem::path& file);
    void stop();
    std::optional<std::filesystem::path> file() const;

    // The last packets, one line each, oldest first.
    std::vector<std::string> lastLines() const;
    static constexpr std::size_t keptLines = 64;

    // What the stack did. Each writes nothing while no trace runs.
    void inquiryStarted(std::uint8_t lengthUnits, std::uint8_t maxResponses);
    void inquiryAnswered(BT_ADDR address);
    void nameAsked(BT_ADDR address, std::optional<std::string_view> utf8Name);
    void inquiryEnded(bool cancelled);
    // An ACL link the stack opened with BthCreateACLConnection, or failed to (page time-out).
    void linkOpened(BT_ADDR address, WORD handle);
    void linkRefused(BT_ADDR address);
    void linkClosed(BT_ADDR address);
    // A link gone without a word: the device left range, the radio went off.
    void linkLost(BT_ADDR address);
    void allLinksLost();
    void authenticated(BT_ADDR address, Authentication how);
    // An SDP search of the device and its answer, over a link of its own when none stands: of
    // every record on L2CAP, or the request `restriction` describes.
    void serviceSearch(BT_ADDR address, const std::vector<BYTE>& answer,
                       const SdpRestriction* restriction = nullptr);
    // An RFCOMM connection to the device's server channel, authenticated as `how`; its data
    // passes the tap, and the connection ends when the tap is released.
    std::shared_ptr<link::LinkTap> rfcommOpened(BT_ADDR address, int channel, Authentication how);

private:
    // Shared with the RFCOMM connections, which may outlive a trace or the handheld.
    std::shared_ptr<class Tracer> tracer_;
};

}  // namespace pelmora::emu::bluetooth::trace
