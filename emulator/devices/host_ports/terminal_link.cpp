#include "terminal_link.h"

#include <system_error>

#include "pseudo_terminal.h"

namespace pelmora::emu::devices {

namespace fs = std::filesystem;

fs::path terminalFolder(const fs::path& root) { return root / "dev"; }

TerminalLink::TerminalLink(fs::path link, const fs::path& target) : link_(std::move(link)) {
    std::error_code error;
    fs::create_directories(link_.parent_path(), error);
    if (error) throw TerminalError(link_.parent_path().string() + ": " + error.message());
    pointTo(target);
}

TerminalLink::~TerminalLink() {
    std::error_code ignored;
    fs::remove(link_, ignored);
}

void TerminalLink::pointTo(const fs::path& target) {
    const fs::path fresh = link_.parent_path() / ("." + link_.filename().string() + ".new");
    std::error_code error;
    fs::remove(fresh, error);
    fs::create_symlink(target, fresh, error);
    if (!error) fs::rename(fresh, link_, error);
    if (error) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
        throw TerminalError(link_.string() + ": " + error.message());
    }
}

}  // namespace pelmora::emu::devices
