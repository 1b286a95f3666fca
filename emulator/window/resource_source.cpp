/*
 * Finds dialog and menu templates, in a module's resources or at an address in memory, and parses
 * them. Each lookup first obtains a span of bytes and then hands it to a parser through one
 * wrapper. A missing resource and a malformed one both come back as nullopt, and the last error
 * tells them apart. A separate helper turns the class field of a dialog item into a window class
 * name.
 */
#include "resource_source.h"

#include "handheld/handheld.h"
#include "platform/resources.h"
#include "resources/resource_modules.h"

namespace pelmora::emu::window {

namespace {
// The bytes of resource (name, type) of `module`; nothing with the loader's last error.
std::optional<resources::ByteSpan> resourceBytes(HINSTANCE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
    // The span refers to the loaded resource itself, not to a copy, so it must not be kept longer
    // than the module.
    return resources::ByteSpan(bytes, SizeofResource(module, found));
}

// Only MalformedResource becomes a refusal; other exceptions pass through to the caller.
template <class Parse>
auto parsedOrRefused(resources::ByteSpan bytes, Parse parse) -> std::optional<decltype(parse(bytes))> {
    try {
        return parse(bytes);
    } catch (const resources::MalformedResource&) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
}
}  // namespace

std::optional<resources::DialogTemplate> dialogResource(HINSTANCE module, LPCWSTR name) {
    auto bytes = resourceBytes(module, name, RT_DIALOG);
    if (!bytes) return std::nullopt;
    return parsedOrRefused(*bytes, resources::parseDialogTemplate);
}

std::optional<resources::DialogTemplate> dialogAt(const void* dialogTemplate) {
    if (!dialogTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::optional<resources::ByteSpan> bytes =
        Handheld::current().get<resources::ResourceModules>().bytesFrom(dialogTemplate);
    // A bare pointer carries no length. When bytesFrom has no span for it, this limit is the bound
    // the parser is given.
    if (!bytes) bytes = resources::ByteSpan(static_cast<const uint8_t*>(dialogTemplate), kTemplateReadLimit);
    return parsedOrRefused(*bytes, resources::parseDialogTemplate);
}

std::optional<resources::MenuTemplate> menuResource(HINSTANCE module, LPCWSTR name) {
    auto bytes = resourceBytes(module, name, RT_MENU);
    if (!bytes) return std::nullopt;
    return parsedOrRefused(*bytes, resources::parseMenuTemplate);
}

std::optional<std::u16string> itemClassName(const resources::NameOrNumber& windowClass) {
    if (auto atom = resources::predefinedClassAtom(windowClass)) {
        switch (*atom) {
            case resources::class_atom::button: return u"Button";
            case resources::class_atom::edit: return u"Edit";
            case resources::class_atom::staticText: return u"Static";
            case resources::class_atom::listBox: return u"ListBox";
            case resources::class_atom::scrollBar: return u"ScrollBar";
            case resources::class_atom::comboBox: return u"ComboBox";
        }
    }
    // Reached by names and by numbers outside the six above. A number has no text to return, so it
    // is refused like an absent class.
    if (!windowClass.present || windowClass.value.isId()) return std::nullopt;
    return windowClass.value.text();
}

}  // namespace pelmora::emu::window
