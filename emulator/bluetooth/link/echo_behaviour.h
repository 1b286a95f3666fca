// "echo": every byte that arrives goes back, in order (a serial adapter with its lines looped).
#pragma once

#include "service_behaviour.h"

namespace pelmora::emu::bluetooth::link {

class EchoBehaviour : public ServiceBehaviour {
public:
    void serve(LinkEnd& end) override;
};

// A service without a behaviour: it takes what it is sent and says nothing.
class SilentBehaviour : public ServiceBehaviour {
public:
    void serve(LinkEnd& end) override;
};

}  // namespace pelmora::emu::bluetooth::link
