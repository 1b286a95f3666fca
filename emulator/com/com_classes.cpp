/*
 * Keeps one table of class factories for the process, guarded by a single mutex. Registration
 * fills it and find answers from it; a flag hides an entry without losing its factory.
 */
#include "com_classes.h"

namespace pelmora::emu::com {

ComClasses& ComClasses::instance() {
    // Built at first use, so registrations that run during static initialisation can come in any
    // order.
    static ComClasses classes;
    return classes;
}

void ComClasses::add(const CLSID& clsid, ComClassFactory make) {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_)
        if (entry.clsid == clsid) {
            // The missing flag stays as it was.
            entry.make = std::move(make);
            return;
        }
    entries_.push_back({clsid, std::move(make)});
}

void ComClasses::markMissing(const CLSID& clsid, bool missing) {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_)
        if (entry.clsid == clsid) entry.missing = missing;
}

void ComClasses::setClassMissing(const CLSID& clsid) { markMissing(clsid, true); }

void ComClasses::restoreClass(const CLSID& clsid) { markMissing(clsid, false); }

ComClassFactory ComClasses::find(const CLSID& clsid) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
        if (entry.clsid == clsid && !entry.missing) return entry.make;
    return nullptr;
}

}  // namespace pelmora::emu::com
