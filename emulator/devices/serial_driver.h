// serial.dll: the handheld's own UART, the built-in COM1:.
#pragma once

#include "driver.h"

namespace pelmora::emu::devices {

class SerialDriver : public Driver {
public:
    static constexpr std::u16string_view file = u"serial.dll";
    std::u16string_view fileName() const override { return file; }
    bool init(DWORD_PTR) override { return true; }  // the context names the registry key only
    void deinit() override {}
};

}  // namespace pelmora::emu::devices
