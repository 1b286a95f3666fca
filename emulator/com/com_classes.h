// The classes CoCreateInstance can make, by class id. A class registers itself with
// RegisterComClass in its source file; a test can make a registered class missing.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/com.h"

namespace pelmora::emu::com {

// Makes a new object with one reference, or null when memory is short.
using ComClassFactory = std::function<IUnknown*()>;

class ComClasses {
public:
    static ComClasses& instance();

    void add(const CLSID& clsid, ComClassFactory make);
    // CoCreateInstance gives REGDB_E_CLASSNOTREG for a missing class; it lasts until undone.
    void setClassMissing(const CLSID& clsid);
    void restoreClass(const CLSID& clsid);
    // Null when the class is unknown or missing.
    ComClassFactory find(const CLSID& clsid) const;

private:
    struct Entry {
        CLSID clsid;
        ComClassFactory make;
        bool missing = false;
    };
    void markMissing(const CLSID& clsid, bool missing);
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

struct RegisterComClass {
    RegisterComClass(const CLSID& clsid, ComClassFactory make) {
        ComClasses::instance().add(clsid, std::move(make));
    }
};

}  // namespace pelmora::emu::com
