// SDP search answers through the parser objects, as the applet walks them: Validate,
// VerifySequenceOf, RetrieveRecords and every attribute and nested node. Whatever the bytes,
// nothing is read past their end, and every object and allocation handed out comes back.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "emulator/com/com_accounting.h"
#include "emulator/bluetooth/sdp/sdp_answer_walk.h"

using pelmora::emu::com::ComAccounting;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelmora::emu::sdp::walkSearchAnswer(std::span<const BYTE>(data, size));
    if (!ComAccounting::instance().usage().clean()) std::abort();
    return 0;
}
