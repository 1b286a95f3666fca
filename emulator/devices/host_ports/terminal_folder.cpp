// dev/ of the device root holds the links of the ports registered in this power cycle only:
// links a crash left behind are cleared at boot, before any driver starts.
#include <system_error>

#include "handheld/handheld.h"
#include "terminal_link.h"

namespace pelmora::emu::devices {

namespace {

class TerminalFolder : public Component {
public:
    explicit TerminalFolder(Handheld& handheld) : handheld_(handheld) {}

    void powerOn() override {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path folder = terminalFolder(handheld_.root().folder());
        for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
             it.increment(error))
            if (std::error_code ignored; it->is_symlink(ignored)) fs::remove(it->path(), ignored);
    }

private:
    Handheld& handheld_;
};

RegisterComponent<TerminalFolder> registration{boot_order::deviceManager - 1};

}  // namespace

}  // namespace pelmora::emu::devices
