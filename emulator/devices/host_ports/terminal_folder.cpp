// dev/ of the device root holds the links of the ports registered in this power cycle only:
// links a crash left behind are cleared at boot, before any driver starts. A dev/ that is a
// link or not a folder stops the boot (terminal_link.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handheld/handheld.h"
#include "pseudo_terminal.h"
#include "terminal_link.h"

namespace pelmora::emu::devices {

namespace {

class TerminalFolder : public Component {
public:
    explicit TerminalFolder(Handheld& handheld) : handheld_(handheld) {}

    void powerOn() override {
        const FileDescriptor folder = openTerminalFolder(handheld_.root().folder());
        // The listing reads its own descriptor; `folder` names the entries to remove.
        DIR* listing = ::fdopendir(::dup(folder.get()));
        if (!listing) return;
        while (const dirent* entry = ::readdir(listing)) {
            struct stat status {};
            if (::fstatat(folder.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode))
                ::unlinkat(folder.get(), entry->d_name, 0);
        }
        ::closedir(listing);
    }

private:
    Handheld& handheld_;
};

RegisterComponent<TerminalFolder> registration{boot_order::deviceManager - 1};

}  // namespace

}  // namespace pelmora::emu::devices
