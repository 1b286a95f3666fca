// btd.dll: a serial port over an RFCOMM connection to a remote device. The port is described by
// the PORTEMUPortParams record handed to RegisterDevice; the driver keeps its own copy, since
// the caller's record need only live for the call.
#pragma once

#include "driver.h"

namespace pelmora::emu::devices {

class BluetoothPortDriver : public Driver {
public:
    static constexpr std::u16string_view file = u"btd.dll";
    std::u16string_view fileName() const override { return file; }
    // The context is the address of the record; without one there is no port to make.
    bool init(DWORD_PTR context) override;
    void deinit() override {}
    std::optional<PORTEMUPortParams> portRecord() const override { return record_; }

private:
    PORTEMUPortParams record_{};
};

}  // namespace pelmora::emu::devices
