/*
 * Writes a trace of the emulated radio as the HCI traffic a real controller would have had. The
 * emulator reports what happened to RadioTrace, whose methods lock the shared Tracer, skip the
 * work when no trace runs, and let it compose the matching exchange of packets. Each packet goes
 * to the btsnoop file and, as a line of text, to a bounded list. An RFCOMM connection holds an
 * RfcommTrace, which shares the Tracer and adds its frames until it is destroyed. Links are
 * counted by user, so overlapping operations share one connection in the trace.
 */
#include "radio_trace.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "bluetooth/sdp/sdp_restriction.h"

namespace pelmora::emu::bluetooth::trace {

namespace {

RegisterComponent<RadioTrace> registration{boot_order::bluetooth - 1};

// The stack's search asks for every record: those with the L2CAP protocol UUID.
constexpr std::uint16_t l2capUuid = 0x0100;
// The default MTU of L2CAP, which both ends announce in openChannel. A full RFCOMM frame, 127
// bytes of data and 4 around them, fits well within it.
constexpr std::uint16_t channelMtu = 672;
// world.json gives no class of device: the inquiry results say "miscellaneous".
constexpr std::uint32_t unclassifiedDevice = 0x000000;

// Serves the text lines alone; the file holds just the bytes. An opcode added to the header shows
// as "Unknown" until it has a case here.
const char* commandName(std::uint16_t code) {
    switch (code) {
        case opcode::inquiry: return "Inquiry";
        case opcode::inquiryCancel: return "Inquiry Cancel";
        case opcode::createConnection: return "Create Connection";
        case opcode::disconnect: return "Disconnect";
        case opcode::linkKeyReply: return "Link Key Request Reply";
        case opcode::linkKeyNegativeReply: return "Link Key Request Negative Reply";
        case opcode::pinCodeReply: return "PIN Code Request Reply";
        case opcode::pinCodeNegativeReply: return "PIN Code Request Negative Reply";
        case opcode::authenticationRequested: return "Authentication Requested";
        case opcode::remoteNameRequest: return "Remote Name Request";
    }
    return "Unknown";
}

const char* eventName(std::uint8_t code) {
    switch (code) {
        case event::inquiryComplete: return "Inquiry Complete";
        case event::inquiryResult: return "Inquiry Result";
        case event::connectionComplete: return "Connect Complete";
        case event::disconnectionComplete: return "Disconnect Complete";
        case event::authenticationComplete: return "Auth Complete";
        case event::remoteNameComplete: return "Remote Name Req Complete";
        case event::commandComplete: return "Command Complete";
        case event::commandStatus: return "Command Status";
        case event::pinCodeRequest: return "PIN Code Request";
        case event::linkKeyRequest: return "Link Key Request";
        case event::linkKeyNotification: return "Link Key Notification";
    }
    return "Unknown";
}

// One packet as btmon heads it: "< HCI Command: Inquiry (0x01|0x0001) plen 5".
std::string lineOf(Direction direction, const Packet& packet, std::string_view detail, double seconds) {
    // Holds the head of the line, then the time. snprintf cuts at this size, but the detail is
    // joined to the string and may be longer.
    char text[160];
    const char* arrow = direction == Direction::toController ? "<" : ">";
    if (packet[0] == commandPacket) {
        // The opcode lies low byte first behind the packet type. 0x0405 splits into group 0x01 and
        // command 0x0005.
        const std::uint16_t code = std::uint16_t(packet[1] | packet[2] << 8);
        std::snprintf(text, sizeof text, "%s HCI Command: %s (0x%02x|0x%04x) plen %u", arrow,
                      commandName(code), code >> 10, code & 0x3FF, unsigned(packet[3]));
    } else if (packet[0] == eventPacket) {
        std::snprintf(text, sizeof text, "%s HCI Event: %s (0x%02x) plen %u", arrow,
                      eventName(packet[1]), unsigned(packet[1]), unsigned(packet[2]));
    } else {
        // The mask removes the boundary flags that aclData put above the handle. The text can
        // state flags 0x02 outright because aclData sets no others.
        const unsigned handle = (packet[1] | packet[2] << 8) & 0x0FFF;
        std::snprintf(text, sizeof text, "%s ACL Data %s: Handle %u flags 0x02 dlen %u", arrow,
                      direction == Direction::toController ? "TX" : "RX", handle,
                      unsigned(packet[3] | packet[4] << 8));
    }
    std::string line = text;
    if (!detail.empty()) line += std::string(": ") + std::string(detail);
    std::snprintf(text, sizeof text, "  [%.3f]", seconds);
    return line + text;
}

}  // namespace

// The trace's state, shared with the RFCOMM connections it taps.
class Tracer : public std::enable_shared_from_this<Tracer> {
public:
    // A channel has an id at each end. Frames to the device carry the remote one, frames from it
    // the local one.
    struct Channel {
        WORD handle;
        std::uint16_t local;
        std::uint16_t remote;
    };

    // Guards everything in this class. The methods here do not lock; RadioTrace and RfcommTrace
    // take the mutex before they call in, which keeps the packets of one exchange together. It is
    // not recursive, so locking it in here would deadlock.
    std::mutex mutex;
    // Null means that no trace runs.
    std::unique_ptr<BtsnoopFile> file;
    // Outlives the file: stopping leaves the lines readable, and the next start clears them.
    std::deque<std::string> lines;
    // Goes up with each start, so 0 stands for no trace at all, which RfcommTrace relies on.
    std::uint64_t generation = 0;  // which trace a connection's packets belong to

    bool tracing() const { return file != nullptr; }

    void start(const std::filesystem::path& path) {
        // Opened into a local first. If the constructor throws, the trace already running keeps
        // its file, links and lines.
        auto opened = std::make_unique<BtsnoopFile>(path);
        file = std::move(opened);
        ++generation;
        started_ = std::chrono::steady_clock::now();
        // The new file has seen no connection yet, so a link known to the old trace must be set up
        // again in this one before it is used.
        links_.clear();
        lines.clear();
        inquiring_ = false;
    }

    void write(Direction direction, const Packet& packet, std::string_view detail = {}) {
        // Also ends the rest of an exchange quietly when an earlier packet of it failed to write
        // and closed the file.
        if (!file) return;
        try {
            file->write(direction, packet, std::chrono::system_clock::now());
        } catch (const TraceError&) {
            // A trace that cannot be written (a full disk) ends; the handheld goes on.
            file.reset();
            return;
        }
        // The steady clock keeps the times in the lines from jumping when the system time is
        // changed. The file gets the wall clock time instead.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        lines.push_back(lineOf(direction, packet, detail, seconds));
        while (lines.size() > RadioTrace::keptLines) lines.pop_front();
    }

    void command(const Packet& packet) { write(Direction::toController, packet); }
    // This method and the namespace of the same name live side by side: a name followed by :: is
    // not looked up among functions, so event(...) calls this and event::inquiryResult reads the
    // constant.
    void event(const Packet& packet) { write(Direction::fromController, packet); }

    void inquiryStarted(std::uint8_t lengthUnits, std::uint8_t maxResponses) {
        command(inquiryCommand(lengthUnits, maxResponses));
        event(commandStatus(opcode::inquiry));
        inquiring_ = true;
    }

    // Writes something only after an inquiry begun in this trace, and just once. A repeated call
    // finds the flag cleared. A cancelled inquiry ends with the completion of the cancel command,
    // one that ran out with the event Inquiry Complete.
    void inquiryEnded(bool cancelled) {
        if (!inquiring_) return;
        inquiring_ = false;
        if (cancelled) {
            command(hciCommand(opcode::inquiryCancel, {}));
            event(commandComplete(opcode::inquiryCancel, {status::success}));
        } else {
            event(hciEvent(event::inquiryComplete, {status::success}));
        }
    }

    void nameAsked(BT_ADDR address, std::optional<std::string_view> name) {
        command(remoteNameRequest(address));
        event(commandStatus(opcode::remoteNameRequest));
        // No name means that the device did not answer: a page timeout with an empty name field.
        // An empty name that is present still counts as success.
        event(remoteNameComplete(name ? status::success : status::pageTimeout, address, name.value_or("")));
    }

    // The ACL link to the device: the one that stands, else one opened for the caller.
    WORD useLink(BT_ADDR address, std::optional<WORD> handle = std::nullopt) {
        auto found = links_.find(address);
        // A standing link gains a user and writes nothing, and the handle passed in is ignored for
        // the one it was opened with. Every call must be matched by a releaseLink, unless the link
        // is lost first.
        if (found != links_.end()) {
            ++found->second.users;
            return found->second.handle;
        }
        const WORD given = handle.value_or(nextOwnHandle_);
        // The trace's own handles run from 0x0E00 to 0x0EFF, the highest that HCI allows, and then
        // start over. The counter stays put when the caller brings a handle.
        if (!handle) nextOwnHandle_ = nextOwnHandle_ == 0x0EFF ? 0x0E00 : WORD(nextOwnHandle_ + 1);
        command(createConnection(address));
        event(commandStatus(opcode::createConnection));
        event(connectionComplete(status::success, given, address));
        links_[address] = {given, 1};
        return given;
    }

    // Leaves no entry in links_, so there is nothing to release afterwards.
    void linkRefused(BT_ADDR address) {
        command(createConnection(address));
        event(commandStatus(opcode::createConnection));
        event(connectionComplete(status::pageTimeout, 0, address));
    }

    void releaseLink(BT_ADDR address) {
        auto found = links_.find(address);
        // An unknown address is ignored: its link was lost, or it belongs to an earlier trace.
        // Otherwise the count drops here, and with 2 users the first release stops at 1 and the
        // second goes on to disconnect.
        if (found == links_.end() || --found->second.users > 0) return;
        // Copied out because erasing the entry invalidates the iterator.
        const WORD handle = found->second.handle;
        links_.erase(found);
        command(disconnect(handle, status::remoteUserEnded));
        event(commandStatus(opcode::disconnect));
        // The command gives the reason to be sent to the device, and the event tells the host that
        // it ended the link itself, so the two codes differ.
        event(disconnectionComplete(handle, status::localHostEnded));
    }

    // No Disconnect command is written, since the host did not ask for this. The user counts go
    // with the entries, and later releases by those users find nothing.
    void allLinksLost() {
        for (const auto& [address, link] : links_)
            event(disconnectionComplete(link.handle, status::connectionTimeout));
        links_.clear();
    }

    void linkLost(BT_ADDR address) {
        auto found = links_.find(address);
        if (found == links_.end()) return;
        // Must come before the erase, as it still reads the handle from the entry.
        event(disconnectionComplete(found->second.handle, status::connectionTimeout));
        links_.erase(found);
    }

    bool linkStands(BT_ADDR address, WORD handle) const {
        auto found = links_.find(address);
        // The handle is compared too, so a link opened anew to the same device under another
        // handle does not pass for the old one.
        return found != links_.end() && found->second.handle == handle;
    }

    // The device's key is always asked for first. With a link key the exchange ends after that
    // reply; without one it is declined and the PIN is asked for, which is either refused or
    // answered. The link must already be open under this handle.
    void authenticate(BT_ADDR address, WORD handle, Authentication how) {
        command(handleCommand(opcode::authenticationRequested, handle));
        event(commandStatus(opcode::authenticationRequested));
        event(addressEvent(event::linkKeyRequest, address));
        if (how == Authentication::withLinkKey) {
            command(linkKeyReply(address));
            event(commandComplete(opcode::linkKeyReply, addressReturn(address)));
            event(authenticationComplete(status::success, handle));
            return;
        }
        command(addressCommand(opcode::linkKeyNegativeReply, address));
        event(commandComplete(opcode::linkKeyNegativeReply, addressReturn(address)));
        event(addressEvent(event::pinCodeRequest, address));
        if (how == Authentication::refused) {
            command(addressCommand(opcode::pinCodeNegativeReply, address));
            event(commandComplete(opcode::pinCodeNegativeReply, addressReturn(address)));
            event(authenticationComplete(status::pinOrKeyMissing, handle));
            return;
        }
        // What remains is a fresh pairing. The new key is announced before the authentication
        // completes.
        command(pinCodeReply(address));
        event(commandComplete(opcode::pinCodeReply, addressReturn(address)));
        event(linkKeyNotification(address));
        event(authenticationComplete(status::success, handle));
    }

    Channel openChannel(WORD handle, std::uint16_t psm) {
        // Braces evaluate from left to right, so the local id is drawn first: a first channel gets
        // 0x0040 here and 0x0041 at the device.
        const Channel channel{handle, nextCid(), nextCid()};
        const std::uint8_t asked = nextId();
        signal(Direction::toController, handle, connectionRequest(asked, psm, channel.local), "Connection Request");
        signal(Direction::fromController, handle, connectionResponse(asked, channel.remote, channel.local), "Connection Response");
        // The request and its response share one id. Each direction is configured separately, so
        // opening a channel uses three ids, the first time 1, 2 and 3.
        const std::uint8_t ours = nextId();
        signal(Direction::toController, handle, configureRequest(ours, channel.remote, channelMtu), "Configure Request");
        signal(Direction::fromController, handle, configureResponse(ours, channel.local), "Configure Response");
        const std::uint8_t theirs = nextId();
        signal(Direction::fromController, handle, configureRequest(theirs, channel.local, channelMtu), "Configure Request");
        signal(Direction::toController, handle, configureResponse(theirs, channel.remote), "Configure Response");
        return channel;
    }

    void closeChannel(const Channel& channel) {
        const std::uint8_t asked = nextId();
        signal(Direction::toController, channel.handle,
               disconnectionRequest(asked, channel.remote, channel.local), "Disconnection Request");
        signal(Direction::fromController, channel.handle,
               disconnectionResponse(asked, channel.remote, channel.local), "Disconnection Response");
    }

    // A frame on the channel: to the device on its channel id, from it on ours.
    void data(const Channel& channel, Direction direction, const Packet& payload, std::string_view detail) {
        const std::uint16_t cid = direction == Direction::toController ? channel.remote : channel.local;
        write(direction, aclData(channel.handle, l2capFrame(cid, payload)), detail);
    }

    // A complete visit: link, SDP channel, one question, one answer, and down again. If the link
    // is already in use the connection packets drop out and just the channel appears. A null
    // restriction stands for the search of every record.
    void serviceSearch(BT_ADDR address, const std::vector<BYTE>& answer, const SdpRestriction* restriction) {
        const WORD handle = useLink(address);
        const Channel channel = openChannel(handle, sdpPsm);
        // Both PDUs carry the same number, which pairs them. It wraps to 0 after 0xFFFF.
        const std::uint16_t transaction = ++sdpTransaction_;
        if (restriction) {
            // Indexed by the numeric value of the kind, so the order of the names must follow that
            // enumeration.
            static constexpr const char* names[] = {"Service Search", "Service Attribute",
                                                    "Service Search Attribute"};
            const std::string name = std::string("SDP ") + names[int(restriction->kind())];
            data(channel, Direction::toController, sdpRestrictedRequest(transaction, *restriction),
                 name + " Request");
            data(channel, Direction::fromController, sdpRestrictedResponse(transaction, *restriction, answer),
                 name + " Response");
        } else {
            data(channel, Direction::toController, sdpSearchAttributeRequest(transaction, l2capUuid),
                 "SDP Service Search Attribute Request");
            data(channel, Direction::fromController, sdpSearchAttributeResponse(transaction, answer),
                 "SDP Service Search Attribute Response");
        }
        // The channel goes before the link that carries it, since the release may write the
        // disconnection.
        closeChannel(channel);
        releaseLink(address);
    }

private:
    // The status and address that the reply commands return in their Command Complete.
    static Packet addressReturn(BT_ADDR address) {
        Packet returned{status::success};
        putAddress(returned, address);
        return returned;
    }
    void signal(Direction direction, WORD handle, const Packet& frame, const char* what) {
        write(direction, aclData(handle, frame), std::string("L2CAP ") + what);
    }
    // Channel ids below 0x0040 are reserved in L2CAP, so the counter wraps from 0xFFFF to there.
    // Both ends of a channel draw from it.
    std::uint16_t nextCid() {
        const std::uint16_t cid = nextChannel_;
        nextChannel_ = nextChannel_ == 0xFFFF ? 0x0040 : std::uint16_t(nextChannel_ + 1);
        return cid;
    }
    // Runs from 1 to 255 and skips 0, which L2CAP does not allow as an id: 254 gives 255, and 255
    // % 255 + 1 gives 1.
    std::uint8_t nextId() { return signalId_ = std::uint8_t(signalId_ % 255 + 1); }

    // The link closes when its count of users reaches zero. An open connection is a user for its
    // whole life, a search for one call.
    struct Link {
        WORD handle;
        unsigned users;
    };
    // Keyed by address, so a device has one link at most.
    std::map<BT_ADDR, Link> links_;
    std::chrono::steady_clock::time_point started_;
    WORD nextOwnHandle_ = 0x0E00;
    std::uint16_t nextChannel_ = 0x0040;
    std::uint8_t signalId_ = 0;
    std::uint16_t sdpTransaction_ = 0;
    bool inquiring_ = false;
};

namespace {

// One RFCOMM connection as the trace shows it: set up when it is made, its data as UIH frames
// of at most the default frame size, and taken down when the connection lets its tap go.
class RfcommTrace : public link::LinkTap {
public:
    RfcommTrace(std::shared_ptr<Tracer> tracer, BT_ADDR address, int channel, Authentication how)
        : tracer_(std::move(tracer)), address_(address), dlci_(std::uint8_t(channel << 1)) {
        std::lock_guard lock(tracer_->mutex);
        // Without a trace generation_ stays 0, and this connection stays out of any trace started
        // later, which would otherwise show data on a channel that was never opened.
        if (!tracer_->tracing()) return;
        generation_ = tracer_->generation;
        // Held until the destructor releases it. The order matters: authentication needs the
        // link's handle, and the RFCOMM channel must be open before its first frame.
        const WORD handle = tracer_->useLink(address);
        tracer_->authenticate(address, handle, how);
        channel_ = tracer_->openChannel(handle, rfcommPsm);
        // DLCI 0 controls the multiplexer and has to be up before the data DLCI. Channel 1 has
        // DLCI 2, as the channel number sits above a direction bit that is 0 here.
        for (std::uint8_t dlci : {std::uint8_t(0), dlci_}) {
            frame(Direction::toController, dlci, true, rfcomm::sabm | rfcomm::pollFinal, "SABM");
            // The UA repeats the C/R bit of the SABM it answers.
            frame(Direction::fromController, dlci, true, rfcomm::ua | rfcomm::pollFinal, "UA");
        }
    }

    ~RfcommTrace() override {
        std::lock_guard lock(tracer_->mutex);
        // The trace was stopped or replaced, so the new one knows nothing of this link or its
        // users.
        if (!current()) return;
        // A link that was lost took its channel along, so no frames can close it. Otherwise the
        // teardown mirrors the setup, with the data DLCI first and DLCI 0 last.
        if (tracer_->linkStands(address_, channel_.handle)) {
            for (std::uint8_t dlci : {dlci_, std::uint8_t(0)}) {
                frame(Direction::toController, dlci, true, rfcomm::disc | rfcomm::pollFinal, "DISC");
                frame(Direction::fromController, dlci, true, rfcomm::ua | rfcomm::pollFinal, "UA");
            }
            tracer_->closeChannel(channel_);
        }
        tracer_->releaseLink(address_);
    }

    void toDevice(std::string_view bytes) override { carry(Direction::toController, bytes); }
    void fromDevice(std::string_view bytes) override { carry(Direction::fromController, bytes); }

private:
    // Packets of this connection go into the trace it began in, while its link stands.
    bool current() const { return generation_ && tracer_->tracing() && tracer_->generation == generation_; }

    void carry(Direction direction, std::string_view bytes) {
        std::lock_guard lock(tracer_->mutex);
        if (!current() || !tracer_->linkStands(address_, channel_.handle)) return;
        // Data from the initiator is a command frame, from the device a response frame.
        const bool command = direction == Direction::toController;
        // 300 bytes become frames of 127, 127 and 46. Empty input writes no frame. At 127 bytes
        // the length still fits in one byte.
        while (!bytes.empty()) {
            const std::string_view piece = bytes.substr(0, rfcomm::defaultFrameSize);
            bytes.remove_prefix(piece.size());
            frame(direction, dlci_, command, rfcomm::uih, "UIH", piece);
        }
    }

    // The mutex must be held by the caller. The frame's own header goes on here, then Tracer::data
    // adds the L2CAP and ACL ones.
    void frame(Direction direction, std::uint8_t dlci, bool command, std::uint8_t control,
               const char* what, std::string_view information = {}) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "RFCOMM %s DLCI %u len %zu", what, unsigned(dlci), information.size());
        tracer_->data(channel_, direction, rfcommFrame(dlci, command, control, information), detail);
    }

    // Shared ownership keeps the tracer alive for a connection that outlasts the RadioTrace.
    std::shared_ptr<Tracer> tracer_;
    BT_ADDR address_;
    std::uint8_t dlci_;
    std::uint64_t generation_ = 0;
    Tracer::Channel channel_{};
};

}  // namespace

RadioTrace::RadioTrace(Handheld&) : tracer_(std::make_shared<Tracer>()) {}

// Closes the file even when connections still share the tracer; they then find no trace running
// and write nothing.
RadioTrace::~RadioTrace() { stop(); }

// Returns null when there is no current handheld, so callers must check.
RadioTrace* RadioTrace::current() {
    Handheld* handheld = Handheld::currentOrNull();
    return handheld ? &handheld->get<RadioTrace>() : nullptr;
}

void RadioTrace::start(const std::filesystem::path& file) {
    std::lock_guard lock(tracer_->mutex);
    tracer_->start(file);
}

// Writes no closing packets for links still open. The lines stay available.
void RadioTrace::stop() {
    std::lock_guard lock(tracer_->mutex);
    tracer_->file.reset();
}

// Also empty after a failed write has ended the trace.
std::optional<std::filesystem::path> RadioTrace::file() const {
    std::lock_guard lock(tracer_->mutex);
    if (!tracer_->file) return std::nullopt;
    return tracer_->file->path();
}

// Returns a copy made under the lock, so the caller can read it while packets are still being
// added.
std::vector<std::string> RadioTrace::lastLines() const {
    std::lock_guard lock(tracer_->mutex);
    return {tracer_->lines.begin(), tracer_->lines.end()};
}

void RadioTrace::inquiryStarted(std::uint8_t lengthUnits, std::uint8_t maxResponses) {
    std::lock_guard lock(tracer_->mutex);
    if (!tracer_->tracing()) return;
    tracer_->inquiryStarted(lengthUnits, maxResponses);
}

void RadioTrace::inquiryAnswered(BT_ADDR address) {
    std::lock_guard lock(tracer_->mutex);
    if (!tracer_->tracing()) return;
    tracer_->event(inquiryResult(address, unclassifiedDevice));
}

void RadioTrace::nameAsked(BT_ADDR address, std::optional<std::string_view> utf8Name) {
    std::lock_guard lock(tracer_->mutex);
    if (!tracer_->tracing()) return;
    tracer_->nameAsked(address, utf8Name);
}

void RadioTrace::inquiryEnded(bool cancelled) {
    std::lock_guard lock(tracer_->mutex);
    if (!tracer_->tracing()) return;
    tracer_->inquiryEnded(cancelled);
}

void RadioTrace::linkOpened(BT_ADDR address, WORD handle) {
    std::lock_guard lock(tracer_->mutex);
    // Without this check useLink would count a link that no file shows.
    if (!tracer_->tracing()) return;
    tracer_->useLink(address, handle);
}

void RadioTrace::linkRefused(BT_ADDR address) {
    std::lock_guard lock(tracer_->mutex);
    if (!tracer_->tracing()) return;
    tracer_->linkRefused(address);
}

void RadioTrace::linkClosed(BT_ADDR address) {
    std::lock_guard lock(tracer_->mutex);
    if (!tracer_->tracing()) return;
    tracer_->releaseLink(address);
}

void RadioTrace::linkLost(BT_ADDR address) {
    std::lock_guard lock(tracer_->mutex);
    if (!tracer_->tracing()) return;
    tracer_->linkLost(address);
}

void RadioTrace::allLinksLost() {
    std::lock_guard lock(tracer_->mutex);
    if (tracer_->tracing()) tracer_->allLinksLost();
}

// Borrows the link for one exchange. If linkOpened already holds it, just the authentication
// appears; otherwise a connection is written before it and a disconnection after.
void RadioTrace::authenticated(BT_ADDR address, Authentication how) {
    std::lock_guard lock(tracer_->mutex);
    if (!tracer_->tracing()) return;
    const WORD handle = tracer_->useLink(address);
    tracer_->authenticate(address, handle, how);
    tracer_->releaseLink(address);
}

void RadioTrace::serviceSearch(BT_ADDR address, const std::vector<BYTE>& answer,
                               const SdpRestriction* restriction) {
    std::lock_guard lock(tracer_->mutex);
    if (tracer_->tracing()) tracer_->serviceSearch(address, answer, restriction);
}

std::shared_ptr<link::LinkTap> RadioTrace::rfcommOpened(BT_ADDR address, int channel, Authentication how) {
    // The lock is not taken here because the constructor takes it. A tap is returned even when no
    // trace runs, and it then ignores the data passed to it.
    return std::make_shared<RfcommTrace>(tracer_, address, channel, how);
}

}  // namespace pelmora::emu::bluetooth::trace
