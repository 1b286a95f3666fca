// expect reg KEY VALUE DATA and expect noreg KEY [VALUE]: what the registry holds now. DATA is
// matched whole against the value as its type reads: text for REG_SZ, a number (decimal or 0x
// hexadecimal) for REG_DWORD. Values of other types are matched against hex pairs and never
// shown, since they hold protected PIN material as often as not.
#include <cstring>

#include "text/utf.h"
#include "platform/registry.h"
#include "regfile/reg_document.h"
#include "registry/registry.h"
#include "registry_arguments.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

// Gives nullopt for text that is not a whole unsigned 32-bit number. "0x10" is 16 and "010" is 10,
// as leading zeros do not mean octal. A bare "0x" is too short to count as hexadecimal, so it is
// read as decimal and refused for its x.
std::optional<DWORD> number(const std::string& text) {
    const bool hex = text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"));
    const std::string digits = hex ? text.substr(2) : text;
    // Bounding the length first keeps std::stoull from overflowing: 8 hex digits just fill 32 bits
    // and 10 decimal digits fit easily in 64. Leading zeros count towards the limit, so
    // "0x000000001" is refused.
    if (digits.empty() || digits.size() > (hex ? 8u : 10u) ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long value = std::stoull(digits, nullptr, hex ? 16 : 10);
    // Ten decimal digits can still be too many for a DWORD: 4294967295 passes, 4294967296 does
    // not.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return DWORD(value);
}

// Lower case without separators: the bytes 10 and 255 give "0aff". expectValue compares this text
// as it stands, so DATA has to be written in the same form.
std::string hexText(const std::vector<BYTE>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (BYTE b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string typeName(DWORD type) {
    switch (type) {
        case REG_SZ: return "REG_SZ";
        case REG_DWORD: return "REG_DWORD";
        case REG_BINARY: return "REG_BINARY";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        default: return "type " + std::to_string(type);
    }
}

// The text of a REG_SZ up to its first terminator; an odd last byte is dropped.
std::u16string textOf(const std::vector<BYTE>& data) {
    std::u16string text(data.size() / 2, u'\0');
    // Copied, not cast, because a byte buffer need not be aligned for char16_t.
    std::memcpy(text.data(), data.data(), text.size() * 2);
    // Without a terminator find gives npos, and substr then keeps the whole text.
    return text.substr(0, text.find(u'\0'));
}

registry::Registry& registryOf(Session& session) { return session.handheld().get<registry::Registry>(); }

StepOutcome expectValue(Session& session, const Arguments& arguments) {
    const auto path = keyPath(arguments[0]);
    const HKEY hive = regfile::hiveHandle(path.hive);
    auto& store = registryOf(session);
    // The key is tested on its own so that the failure tells a missing key from a missing value.
    if (!store.keyExists(hive, path.subKey()))
        return StepOutcome::failed("the key " + arguments[0], "no such key");
    const auto value = store.value(hive, path.subKey(), fromUtf8(arguments[1]));
    if (!value) return StepOutcome::failed("the value " + arguments[1], "no such value");
    const std::string& wanted = arguments[2];
    // The stored type decides how DATA is read, not the way DATA is written: "0x10" matches a
    // REG_DWORD of 16, but a REG_SZ only if it holds those four characters.
    switch (value->type) {
        case REG_SZ: {
            const std::string found = toUtf8(textOf(value->data));
            if (found == wanted) return StepOutcome::ok();
            return StepOutcome::failed("\"" + wanted + "\"", "\"" + found + "\"");
        }
        case REG_DWORD: {
            // The copy below reads exactly 4 bytes, so shorter or longer data must be turned away
            // first.
            if (value->data.size() != 4)
                return StepOutcome::failed("a 4-byte REG_DWORD", std::to_string(value->data.size()) + " bytes");
            DWORD found = 0;
            std::memcpy(&found, value->data.data(), 4);
            const auto expected = number(wanted);
            // DATA can be judged only here, once the type is known. A bad number is therefore a
            // failed step, after earlier steps have run, and not an error found while parsing.
            if (!expected) return StepOutcome::failed("DATA as a number for a REG_DWORD", wanted);
            if (found == *expected) return StepOutcome::ok();
            return StepOutcome::failed(std::to_string(*expected), std::to_string(found));
        }
        default:
            if (hexText(value->data) == wanted) return StepOutcome::ok();
            return StepOutcome::failed("the bytes given",
                                       "other bytes (" + typeName(value->type) + ", " +
                                           std::to_string(value->data.size()) + " bytes)");
    }
}

StepOutcome expectNoValue(Session& session, const Arguments& arguments) {
    const auto path = keyPath(arguments[0]);
    const HKEY hive = regfile::hiveHandle(path.hive);
    auto& store = registryOf(session);
    // With KEY alone the key itself must be gone; with VALUE the key may exist as long as that
    // value does not.
    if (arguments.size() == 1) {
        if (!store.keyExists(hive, path.subKey())) return StepOutcome::ok();
        return StepOutcome::failed("no key " + arguments[0], "the key");
    }
    if (!store.value(hive, path.subKey(), fromUtf8(arguments[1]))) return StepOutcome::ok();
    return StepOutcome::failed("no value " + arguments[1], "the value");
}

// The check parses KEY only to let its ScriptError out; the path is parsed again when the step
// runs.
RegisterStep expectRegStep{{"expect reg", 3, 3, "expect reg KEY VALUE DATA", {},
                            [](const Arguments& a) { keyPath(a[0]); }, expectValue}};
RegisterStep expectNoRegStep{{"expect noreg", 1, 2, "expect noreg KEY [VALUE]", {},
                              [](const Arguments& a) { keyPath(a[0]); }, expectNoValue}};

}  // namespace

}  // namespace pelmora::emu::script
