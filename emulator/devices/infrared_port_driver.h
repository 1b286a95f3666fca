// ircomm.dll: the infrared serial port, the built-in COM3:.
#pragma once

#include "driver.h"

namespace pelmora::emu::devices {

class InfraredPortDriver : public Driver {
public:
    static constexpr std::u16string_view file = u"ircomm.dll";
    std::u16string_view fileName() const override { return file; }
    bool init(DWORD_PTR) override { return true; }
    void deinit() override {}
};

}  // namespace pelmora::emu::devices
