// The platform's resource functions on top of ResourceModules.
#include <cstring>

#include "emulator/kernel/platform_call.h"
#include "platform/resources.h"
#include "resource_modules.h"
#include "string_table.h"

namespace {

using namespace pelmora::emu;
using namespace pelmora::emu::resources;

const WORD stringType = 6;

// A resource that does not parse is ERROR_INVALID_DATA.
const kernel::ErrorTable& resourceErrors() {
    static const kernel::ErrorTable table =
        kernel::ErrorTable().on<MalformedResource>(ERROR_INVALID_DATA);
    return table;
}

// A lookup reports the level at which it stopped, and each level has its own error code.
DWORD missError(ResourceSet::Miss miss) {
    switch (miss) {
        case ResourceSet::Miss::type: return ERROR_RESOURCE_TYPE_NOT_FOUND;
        case ResourceSet::Miss::name: return ERROR_RESOURCE_NAME_NOT_FOUND;
        case ResourceSet::Miss::language: return ERROR_RESOURCE_LANG_NOT_FOUND;
        case ResourceSet::Miss::none: break;
    }
    return ERROR_RESOURCE_DATA_NOT_FOUND;
}

// The resources of `module`, or null with the last error set.
std::shared_ptr<const ResourceSet> resourcesOrFail(HMODULE module) {
    // Without a running handheld `resources` stays null, which ends as ERROR_INVALID_HANDLE, just
    // like an unknown module.
    Handheld* handheld = Handheld::currentOrNull();
    std::shared_ptr<const ResourceSet> resources;
    try {
        if (handheld) resources = handheld->get<ResourceModules>().resourcesOf(module);
    } catch (const MalformedResource&) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (!resources) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A known module with no resources at all gets a different error from an unknown handle.
    if (resources->empty()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return resources;
}

// The entry a handle names when it is one of `module`'s.
const ResourceEntry* entryOf(HMODULE module, HRSRC resource) {
    // The local reference to the set ends with this function. The returned entry stays good only
    // as long as ResourceModules keeps the module's set.
    auto resources = resourcesOrFail(module);
    if (!resources) return nullptr;
    // The handle is checked against the set before it is cast, so one from another module, or a
    // made-up value, is never followed as a pointer.
    if (!resource || !resources->owns(resource)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<const ResourceEntry*>(resource);
}

// A string of `module`, or nothing with the last error set.
struct FoundString {
    const uint8_t* characters;  // not aligned, not terminated
    size_t length;
};
std::optional<FoundString> findString(HINSTANCE module, UINT id) {
    auto resources = resourcesOrFail(module);
    if (!resources) return std::nullopt;
    if (id > 0xFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    // Strings are stored in blocks: stringBlockId names the block to look up, and the remainder of
    // the id by stringsPerBlock is the string's place in it.
    const auto block = resources->find(ResourceName(stringType), ResourceName(stringBlockId(id)));
    if (!block.entry) {
        SetLastError(missError(block.miss));
        return std::nullopt;
    }
    try {
        const auto found = findInStringBlock(block.entry->data, id % stringsPerBlock);
        if (!found) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return std::nullopt;
        }
        // The offset counts bytes, while the length counts 16-bit characters.
        return FoundString{block.entry->data.data() + found->offset, found->length};
    } catch (const MalformedResource&) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
}

}  // namespace

PLATFORM_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return kernel::platformCall<HRSRC>(nullptr, [&]() -> HRSRC {
        auto resources = resourcesOrFail(module);
        if (!resources) return nullptr;
        const auto typeName = ResourceName::fromArgument(type);
        const auto resourceName = ResourceName::fromArgument(name);
        // When both arguments are bad, the type's error is the one reported.
        if (!typeName) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return nullptr;
        }
        if (!resourceName) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        const auto found = resources->find(*typeName, *resourceName);
        if (!found.entry) {
            SetLastError(missError(found.miss));
            return nullptr;
        }
        // The handle is the address of the entry within the set, which entryOf turns back into a
        // pointer. The cast drops const only to fit the handle type.
        return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(found.entry));
    }, resourceErrors());
}

PLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    return kernel::platformCall<HGLOBAL>(nullptr, [&]() -> HGLOBAL {
        const ResourceEntry* entry = entryOf(module, resource);
        if (!entry) return nullptr;
        // An empty resource still gets a handle that is not null.
        static const uint8_t nothing = 0;
        // The handle is the address of the bytes themselves; nothing is copied.
        const uint8_t* bytes = entry->data.empty() ? &nothing : entry->data.data();
        return const_cast<uint8_t*>(bytes);
    }, resourceErrors());
}

PLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource) {
    return kernel::platformCall<DWORD>(0, [&]() -> DWORD {
        const ResourceEntry* entry = entryOf(module, resource);
        // Zero stands for an empty resource as well as for a failure; only on failure has entryOf
        // set the last error.
        return entry ? static_cast<DWORD>(entry->data.size()) : 0;
    }, resourceErrors());
}

// A loaded resource is already in memory: the handle is its address.
PLATFORM_API LPVOID LockResource(HGLOBAL data) {
    kernel::terminationPoint();
    return data;
}

PLATFORM_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity) {
    return kernel::platformCall<int>(0, [&]() -> int {
        // A capacity of 0 is allowed: it asks for a pointer to the string instead of a copy.
        if (!buffer || capacity < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const auto found = findString(instance, id);
        if (!found) {
            // On a miss the caller still gets an empty string, unless the capacity is 0, when
            // `buffer` is a place for a pointer and is left alone.
            if (capacity > 0) buffer[0] = 0;
            return 0;
        }
        if (capacity == 0) {
            // The caller gets the string where it lies; it must be able to read it in place.
            if (reinterpret_cast<uintptr_t>(found->characters) % alignof(WCHAR) != 0) {
                SetLastError(ERROR_INVALID_DATA);
                return 0;
            }
            const WCHAR* inPlace = reinterpret_cast<const WCHAR*>(found->characters);
            // Here `buffer` is really the address of a pointer variable, so a whole pointer is
            // written, more than one WCHAR. The string has no terminator there, and the caller
            // must go by the returned length.
            std::memcpy(buffer, &inPlace, sizeof inPlace);
            return static_cast<int>(found->length);
        }
        // Capacity is at least 1 here, so the subtraction cannot wrap. A string of 9 with a
        // capacity of 5 gives 4 characters, a terminator at index 4 and the result 4.
        const size_t count = std::min(found->length, static_cast<size_t>(capacity) - 1);
        // Put together from single bytes, low byte first, as the characters may lie at an odd
        // address: 0x41 0x00 becomes 0x0041.
        for (size_t i = 0; i < count; ++i)
            buffer[i] = static_cast<WCHAR>(found->characters[2 * i] | (found->characters[2 * i + 1] << 8));
        buffer[count] = 0;
        return static_cast<int>(count);
    }, resourceErrors());
}

PLATFORM_API HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    return kernel::platformCall<HICON>(nullptr, [&]() -> HICON {
        auto resources = resourcesOrFail(instance);
        if (!resources) return nullptr;
        const auto groupName = ResourceName::fromArgument(name);
        if (!groupName) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        // 14 is RT_GROUP_ICON. The group is looked up here first because icon() answers a miss
        // with a bare null, which would not tell a missing type from a missing name.
        const auto group = resources->find(ResourceName(WORD{14}), *groupName);
        if (!group.entry) {
            SetLastError(missError(group.miss));
            return nullptr;
        }
        // This call looks the module up again, so it can still give null if the module went away
        // since the lookup above.
        HICON icon = Handheld::current().get<ResourceModules>().icon(instance, *groupName);
        if (!icon) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return icon;
    }, resourceErrors());
}
