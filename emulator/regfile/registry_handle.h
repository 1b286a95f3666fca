// An open registry key, closed when it goes out of scope; a hive handle is never closed.
#pragma once

#include "platform/registry.h"

namespace pelmora::emu::regfile {

class RegistryHandle {
public:
    RegistryHandle() = default;
    explicit RegistryHandle(HKEY key, bool owned = true) : key_(key), owned_(owned) {}
    ~RegistryHandle() { close(); }
    RegistryHandle(const RegistryHandle&) = delete;
    RegistryHandle& operator=(const RegistryHandle&) = delete;

    // Closes the key held so far and takes the given one.
    void reset(HKEY key, bool owned = true) {
        close();
        key_ = key;
        owned_ = owned;
    }

    HKEY get() const { return key_; }

private:
    void close() {
        if (owned_ && key_) RegCloseKey(key_);
        key_ = nullptr;
    }

    HKEY key_ = nullptr;
    bool owned_ = false;
};

}  // namespace pelmora::emu::regfile
