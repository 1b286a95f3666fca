// What passes an RFCOMM link, told to whoever watches it (the radio trace).
#pragma once

#include <string_view>

namespace pelmora::emu::bluetooth::link {

class LinkTap {
public:
    virtual ~LinkTap() = default;
    virtual void toDevice(std::string_view bytes) = 0;
    virtual void fromDevice(std::string_view bytes) = 0;
};

}  // namespace pelmora::emu::bluetooth::link
