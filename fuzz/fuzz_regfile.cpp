// .reg files of both formats: whatever the bytes, the parser either refuses them with its own
// error or gives a document that, written back in the same format, parses to the same document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "emulator/regfile/reg_parser.h"
#include "emulator/regfile/reg_writer.h"

using namespace pelmora::emu::regfile;

namespace {

bool sameValues(const ValueEntry& a, const ValueEntry& b) {
    return a.name == b.name && a.remove == b.remove && a.type == b.type && a.data == b.data;
}

bool sameDocument(const RegDocument& a, const RegDocument& b) {
    if (a.keys.size() != b.keys.size()) return false;
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
        const KeyBlock& x = a.keys[i];
        const KeyBlock& y = b.keys[i];
        if (x.path.hive != y.path.hive || x.path.names != y.path.names || x.remove != y.remove ||
            x.values.size() != y.values.size())
            return false;
        for (std::size_t v = 0; v < x.values.size(); ++v)
            if (!sameValues(x.values[v], y.values[v])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ParsedRegFile parsed;
    try {
        parsed = parseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const RegFileError&) {
        return 0;
    }
    std::string written;
    try {
        written = writeRegFile(parsed.document, parsed.format);
    } catch (const RegExportError&) {
        return 0;  // a value the format cannot carry exactly is refused, not changed
    }
    const ParsedRegFile again = parseRegFile(written);
    if (again.format != parsed.format || !sameDocument(again.document, parsed.document)) std::abort();
    return 0;
}
