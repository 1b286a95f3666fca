/*
 * Keeps window classes under their upper-cased names, so "Edit" and "EDIT" are the same class, and
 * hands out copies, so a caller's changes do not reach the registry. The constructor fills in the
 * built-in ones first.
 */
#include "class_registry.h"

#include "builtin_classes.h"

namespace pelmora::emu::window {

ClassRegistry::ClassRegistry() {
    for (auto& builtin : builtinClasses()) add(builtin);
}

ATOM ClassRegistry::add(WindowClass windowClass) {
    auto key = upperCasedAscii(windowClass.name);
    // Checked before an atom is taken, so a refused duplicate uses up no number.
    if (classes_.contains(key)) return 0;
    windowClass.atom = nextAtom_++;
    ATOM atom = windowClass.atom;
    classes_.emplace(std::move(key), std::move(windowClass));
    return atom;
}

bool ClassRegistry::remove(const std::u16string& name) { return classes_.erase(upperCasedAscii(name)) > 0; }

std::optional<WindowClass> ClassRegistry::find(const std::u16string& name) const {
    auto found = classes_.find(upperCasedAscii(name));
    if (found == classes_.end()) return std::nullopt;
    return found->second;
}

std::optional<WindowClass> ClassRegistry::findAtom(ATOM atom) const {
    for (auto& [key, windowClass] : classes_)
        if (windowClass.atom == atom) return windowClass;
    return std::nullopt;
}

}  // namespace pelmora::emu::window
