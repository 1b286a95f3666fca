// A new handheld comes with the system installed from its cabinet, in the factory image's
// language, as a device leaves the shop with its software on it.
#include <iostream>

#include "handheld/handheld.h"
#include "hosts/cabinet_installer.h"
#include "window/message_box.h"
#include "window/window_system.h"

namespace pelmora::emu::hosts {

namespace {

// Nobody sees the factory install: its closing notice is answered without a word.
class SilentPresenter : public window::MessageBoxPresenter {
public:
    std::optional<int> present(const window::MessageBoxView& box) override {
        return box.defaultButton;
    }
};

class SystemLibraries : public Component {
public:
    explicit SystemLibraries(Handheld& handheld) : handheld_(handheld) {}

    void makeFactoryImage() override {
        auto& windows = handheld_.get<window::WindowSystem>();
        auto presenter = windows.presenter();
        windows.setPresenter(std::make_shared<SilentPresenter>());
        try {
            CabinetInstaller(handheld_).install();
            windows.setPresenter(presenter);
        } catch (const InstallError& error) {
            // The handheld still works without the system; say why it is missing.
            windows.setPresenter(presenter);
            std::cerr << "pelmora: the factory image has no system installed: " << error.what()
                      << "\n";
        }
    }

private:
    Handheld& handheld_;
};

RegisterComponent<SystemLibraries> registration{boot_order::services};

}  // namespace

}  // namespace pelmora::emu::hosts
