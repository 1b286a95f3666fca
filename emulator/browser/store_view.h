// The binding keys of the device store, as the page lists them: each key's name with its
// device name, port, channel and port handle. PIN data ("pin", "pinlen", the PIN memory) is
// never read for the page: only the values named here are.
#pragma once

#include <nlohmann/json.hpp>

namespace pelmora::emu::browser {

// The binding keys of the open handheld's store; empty when there is no store.
nlohmann::json currentStoreView();

}  // namespace pelmora::emu::browser
