// The registry's part of the factory image: the platform keys that the system reads and that
// belong to no other component. The device manager writes its own (Drivers\BuiltIn, the GPS
// multiplexer) after these.
#include "key_paths.h"
#include "registry.h"
#include "store_schema.h"

namespace pelmora::emu::registry {

namespace {

void setString(TreeQueries& tree, KeyId key, std::u16string_view name, std::u16string_view text) {
    tree.setValue(key, name, REG_SZ, stringData(text));
}

void setDword(TreeQueries& tree, KeyId key, std::u16string_view name, DWORD number) {
    tree.setValue(key, name, REG_DWORD, dwordData(number));
}

}  // namespace

void Registry::makeFactoryImage() {
    write([](TreeQueries& tree) {
        const KeyId machine = schema::localMachineId;
        const KeyId user = schema::currentUserId;

        const KeyId ports = createPath(tree, machine, u"Software\\Microsoft\\Bluetooth\\Serial\\Ports").key;
        tree.setValue(ports, u"SupportedPorts", REG_MULTI_SZ,
                      multiStringData({u"COM0", u"COM2", u"COM3", u"COM4", u"COM5", u"COM6",
                                       u"COM7", u"COM8", u"COM9"}));

        setString(tree, createPath(tree, machine, u"Ident").key, u"Name", u"PocketPC");
        createPath(tree, user, u"ControlPanel\\Owner");
        setDword(tree, createPath(tree, user, u"MUI").key, u"CurLang", 0x409);
    });
}

}  // namespace pelmora::emu::registry
