// The stack events a script may inject with `event ID ADDR`, by their platform ids.
#pragma once

#include <array>
#include <string>

#include "platform/bluetooth.h"

namespace pelmora::emu::script {

struct EventName {
    unsigned id;
    const char* name;
};

inline constexpr std::array<EventName, 11> knownEvents{{
    {BTE_CONNECTION, "connection"},
    {BTE_DISCONNECTION, "disconnection"},
    {BTE_ROLE_SWITCH, "role switch"},
    {BTE_MODE_CHANGE, "mode change"},
    {BTE_PAGE_TIMEOUT, "page timeout"},
    {BTE_KEY_NOTIFY, "key notify"},
    {BTE_KEY_REVOKED, "key revoked"},
    {BTE_LOCAL_NAME, "local name"},
    {BTE_COD, "class of device"},
    {BTE_STACK_UP, "stack up"},
    {BTE_STACK_DOWN, "stack down"},
}};

// "100 connection, 101 disconnection, ..."
inline std::string knownEventList() {
    std::string text;
    for (const auto& event : knownEvents)
        text += (text.empty() ? "" : ", ") + std::to_string(event.id) + " " + event.name;
    return text;
}

}  // namespace pelmora::emu::script
