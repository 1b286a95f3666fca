/*
 * Serves the two simplest services: one sends back whatever it receives, the other discards it,
 * each until the link end reports failure.
 */
#include "echo_behaviour.h"

namespace pelmora::emu::bluetooth::link {

using namespace std::chrono_literals;

void EchoBehaviour::serve(LinkEnd& end) {
    for (;;) {
        auto bytes = end.receive(1000ms);
        if (!bytes || !end.send(*bytes)) return;
    }
}

void SilentBehaviour::serve(LinkEnd& end) {
    while (end.receive(1000ms)) {
    }
}

}  // namespace pelmora::emu::bluetooth::link
