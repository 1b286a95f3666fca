// reg import FILE (relative to the script's folder) and reg protect KEY VALUE HEX: a REG_BINARY
// value holding the bytes sealed by the device's data protection, the key made when missing.
#include <cstring>

#include "text/utf.h"
#include "platform/crypt.h"
#include "platform/kernel.h"
#include "regfile/reg_document.h"
#include "regfile/registry_import.h"
#include "registry/registry.h"
#include "registry_arguments.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

StepOutcome importFile(Session& session, const Arguments& arguments) {
    try {
        regfile::importRegFile(session.resolve(arguments[0]));
    } catch (const regfile::RegImportError& error) {
        return StepOutcome::failed("the file to import", error.what());
    }
    return StepOutcome::ok();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pairs of hex digits, optionally separated by commas. The message never repeats the bytes.
std::vector<BYTE> hexBytes(const std::string& text) {
    std::vector<BYTE> bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ',') {
            ++at;
            continue;
        }
        if (at + 1 >= text.size() || hexDigit(text[at]) < 0 || hexDigit(text[at + 1]) < 0)
            throw ScriptError("HEX must be pairs of hexadecimal digits");
        bytes.push_back(BYTE(hexDigit(text[at]) * 16 + hexDigit(text[at + 1])));
        at += 2;
    }
    if (bytes.empty()) throw ScriptError("HEX must hold at least one byte");
    return bytes;
}

void checkProtect(const Arguments& arguments) {
    keyPath(arguments[0]);
    hexBytes(arguments[2]);
}

StepOutcome protect(Session& session, const Arguments& arguments) {
    const auto path = keyPath(arguments[0]);
    std::vector<BYTE> plain = hexBytes(arguments[2]);
    DATA_BLOB in{DWORD(plain.size()), plain.data()};
    DATA_BLOB sealed{};
    const BOOL done = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &sealed);
    std::memset(plain.data(), 0, plain.size());
    if (!done)
        return StepOutcome::failed("the bytes sealed",
                                   "CryptProtectData failed with error " +
                                       std::to_string(GetLastError()));
    std::vector<BYTE> blob(sealed.pbData, sealed.pbData + sealed.cbData);
    LocalFree(sealed.pbData);
    session.handheld().get<registry::Registry>().setValue(
        regfile::hiveHandle(path.hive), path.subKey(), fromUtf8(arguments[1]), REG_BINARY, blob);
    return StepOutcome::ok(std::to_string(blob.size()) + " bytes stored");
}

RegisterStep importStep{{"reg import", 1, 1, "reg import FILE", {}, {}, importFile}};
// The bytes are PIN material as often as not: never shown.
RegisterStep protectStep{{"reg protect", 3, 3, "reg protect KEY VALUE HEX", {2}, checkProtect,
                          protect}};

}  // namespace

}  // namespace pelmora::emu::script
