// The name a host program opens a port by: dev/COMn in the device root, a symbolic link to the
// port's current pseudo-terminal. Pointing it elsewhere replaces it in one step, so an opener
// never finds it missing; the link goes when this object does.
// dev/ itself is never followed: a dev/ that is a link, or not a folder, is refused, and the
// links are made, replaced and removed inside the folder that was opened, by name, so that no
// link planted in the root makes the handheld write or delete anything outside it.
#pragma once

#include <filesystem>
#include <string>

#include "handheld/file_descriptor.h"

namespace pelmora::emu::devices {

// The folder of the links, dev/ in the device root.
std::filesystem::path terminalFolder(const std::filesystem::path& root);

// dev/ of the root, opened without following a link, and made (0700) when missing. Throws
// TerminalError naming it when it is a link or not a folder.
FileDescriptor openTerminalFolder(const std::filesystem::path& root);

class TerminalLink {
public:
    // Throws TerminalError when the link cannot be made.
    TerminalLink(const std::filesystem::path& root, std::string name, const std::filesystem::path& target);
    ~TerminalLink();
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

    void pointTo(const std::filesystem::path& target);
    const std::filesystem::path& path() const { return path_; }

private:
    FileDescriptor folder_;
    std::string name_;
    std::filesystem::path path_;
};

}  // namespace pelmora::emu::devices
