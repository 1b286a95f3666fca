// Scripts: whatever the bytes, reading and checking a script either refuses it with one
// ScriptError naming its line or accepts every line; nothing runs, so no handheld is needed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emulator/script/script_error.h"
#include "emulator/script/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        pelmora::emu::script::checkScript(text);
    } catch (const pelmora::emu::script::ScriptError& error) {
        // Every refusal says where: the line it stopped at.
        if (std::string(error.what()).rfind("line ", 0) != 0) std::abort();
    }
    return 0;
}
