/*
 * Counts a process's WSAStartup and WSACleanup calls under a mutex and fills in the WSADATA that a
 * start returns. Only a successful start raises the count and each successful cleanup takes one
 * off, so started stays true until the two balance.
 */
#include "winsock_state.h"

#include <cstring>

namespace pelmora::emu::bluetooth {

namespace {
constexpr WORD highestVersion = MAKEWORD(2, 2);

void fill(LPWSADATA data, WORD version) {
    std::memset(data, 0, sizeof(*data));
    data->wVersion = version;
    data->wHighVersion = highestVersion;
    std::strcpy(data->szDescription, "WinSock 2.2");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 100;
    data->iMaxUdpDg = 0;
}
}  // namespace

int WinsockState::start(WORD versionRequested, LPWSADATA data) {
    // The major version is the low byte: 0x0102 asks for 2.1, which is given back as asked, while
    // 0x0003 asks for 3.0 and gets 2.2.
    const int major = versionRequested & 0xFF;
    const int minor = versionRequested >> 8;
    if (!data) return WSAEFAULT;
    // 1.0 and below are not offered; anything above 2.2 gets 2.2.
    if (major < 1 || (major == 1 && minor < 1)) {
        fill(data, highestVersion);
        return WSAVERNOTSUPPORTED;
    }
    const bool above = major > 2 || (major == 2 && minor > 2);
    fill(data, above ? highestVersion : versionRequested);
    std::lock_guard lock(mutex_);
    ++starts_;
    return 0;
}

bool WinsockState::cleanup() {
    std::lock_guard lock(mutex_);
    if (starts_ == 0) return false;
    --starts_;
    return true;
}

bool WinsockState::started() const {
    std::lock_guard lock(mutex_);
    return starts_ > 0;
}

int WinsockState::startCount() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

}  // namespace pelmora::emu::bluetooth
