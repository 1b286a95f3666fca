// The registry a new handheld comes with: the platform keys that the system reads, and nothing
// else.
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

        const KeyId serial = createPath(tree, machine, u"Drivers\\BuiltIn\\Serial").key;
        setString(tree, serial, u"Prefix", u"COM");
        setDword(tree, serial, u"Index", 1);
        setString(tree, serial, u"Dll", u"serial.dll");

        const KeyId infrared = createPath(tree, machine, u"Drivers\\BuiltIn\\IrCOMM").key;
        setString(tree, infrared, u"Prefix", u"COM");
        setDword(tree, infrared, u"Index", 3);
        setString(tree, infrared, u"Dll", u"ircomm.dll");

        const KeyId multiplexer = createPath(
            tree, machine, u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer").key;
        setString(tree, multiplexer, u"DriverInterface", u"COM4:");

        setString(tree, createPath(tree, machine, u"Ident").key, u"Name", u"PocketPC");
        createPath(tree, user, u"ControlPanel\\Owner");
        setDword(tree, createPath(tree, user, u"MUI").key, u"CurLang", 0x409);
    });
}

}  // namespace pelmora::emu::registry
