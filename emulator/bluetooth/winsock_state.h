// Winsock start-up: WSAStartup and WSACleanup count, and socket calls need a count above 0.
#pragma once

#include <mutex>

#include "platform/winsock.h"

namespace pelmora::emu::bluetooth {

class WinsockState {
public:
    // WSAStartup's result: 0, or the Winsock error code.
    int start(WORD versionRequested, LPWSADATA data);
    // False (WSANOTINITIALISED) when it was not started.
    bool cleanup();
    bool started() const;
    int startCount() const;

private:
    mutable std::mutex mutex_;
    int starts_ = 0;
};

}  // namespace pelmora::emu::bluetooth
