// What a remote service does on an RFCOMM link once it is connected: the "behaviour" of the
// service in world.json.
#pragma once

#include <optional>
#include <string>

#include "link_end.h"
#include "nmea_sentences.h"

namespace pelmora::emu::bluetooth::link {

class ServiceBehaviour {
public:
    virtual ~ServiceBehaviour() = default;
    // Called before the link is made; a reason refuses the connection.
    virtual std::optional<std::string> accept() { return std::nullopt; }
    // Runs on a thread of its own for as long as the link stands; returning ends the link.
    virtual void serve(LinkEnd& end) = 0;
    // Where a GPS receiver that plays a track is now: the last fix it sent. Asked from other
    // threads than the one that serves.
    virtual std::optional<GpsFix> position() const { return std::nullopt; }
};

}  // namespace pelmora::emu::bluetooth::link
