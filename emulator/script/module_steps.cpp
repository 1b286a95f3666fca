// Steps on the platform's built-in modules: missing MODULE [EXPORT] makes a module (or one of
// its exports) missing, as on a handheld whose image lacks it; present MODULE [EXPORT] brings it
// back. They hold across power cycles, for the rest of the session.
#include "kernel/builtin_modules.h"
#include "kernel/modules.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"
#include "text/utf.h"

namespace pelmora::emu::script {

namespace {

using kernel::BuiltinModules;

// Only the modules and exports the platform has: a misspelt name would otherwise change nothing
// and every later expectation would test the wrong thing.
void checkModule(const Arguments& arguments) {
    const std::u16string module = fromUtf8(arguments[0]);
    if (!BuiltinModules::instance().has(module))
        throw ScriptError("MODULE must be a built-in module of the platform, like btdrt.dll");
    if (arguments.size() > 1 && !BuiltinModules::instance().find(module, arguments[1]))
        throw ScriptError("EXPORT must be a function " + arguments[0] + " exports by name");
}

StepOutcome setMissing(Session& session, const Arguments& arguments, bool missing) {
    auto& modules = session.handheld().get<kernel::Modules>();
    const std::u16string module = fromUtf8(arguments[0]);
    if (arguments.size() > 1)
        modules.setExportMissing(module, arguments[1], missing);
    else
        modules.setModuleMissing(module, missing);
    return StepOutcome::ok();
}

RegisterStep missingStep{{"missing", 1, 2, "missing MODULE [EXPORT]", {}, checkModule,
                          [](Session& s, const Arguments& a) { return setMissing(s, a, true); }}};
RegisterStep presentStep{{"present", 1, 2, "present MODULE [EXPORT]", {}, checkModule,
                          [](Session& s, const Arguments& a) { return setMissing(s, a, false); }}};

}  // namespace

}  // namespace pelmora::emu::script
