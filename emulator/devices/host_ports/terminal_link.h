// The name a host program opens a port by: dev/COMn in the device root, a symbolic link to the
// port's current pseudo-terminal. Pointing it elsewhere replaces it in one step, so an opener
// never finds it missing; the link goes when this object does.
#pragma once

#include <filesystem>

namespace pelmora::emu::devices {

class TerminalLink {
public:
    // Throws TerminalError when the link cannot be made.
    TerminalLink(std::filesystem::path link, const std::filesystem::path& target);
    ~TerminalLink();
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

    void pointTo(const std::filesystem::path& target);
    const std::filesystem::path& path() const { return link_; }

private:
    std::filesystem::path link_;
};

// The folder of the links, dev/ in the device root.
std::filesystem::path terminalFolder(const std::filesystem::path& root);

}  // namespace pelmora::emu::devices
