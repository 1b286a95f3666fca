/*
 * Parses a step's KEY argument, turning the parser's std::invalid_argument into a ScriptError that
 * quotes an excerpt.
 */
#include "registry_arguments.h"

#include <stdexcept>

#include "script_error.h"
#include "text/shown_text.h"
#include "text/utf.h"

namespace pelmora::emu::script {

regfile::KeyPath keyPath(const std::string& text) {
    try {
        auto path = regfile::parseKeyPath(fromUtf8(text));
        // Passes the handler below untouched: ScriptError is a runtime_error, not an
        // invalid_argument.
        if (path.names.empty()) throw ScriptError("KEY must name a key below its hive");
        return path;
    } catch (const std::invalid_argument& error) {
        throw ScriptError("KEY " + excerpt(text) + ": " + error.what());
    }
}

}  // namespace pelmora::emu::script
