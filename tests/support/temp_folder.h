// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace pelmora::testing {

class TempFolder {
public:
    // `prefix` starts the folder's name ("pelmora-test"); throws when no folder can be made.
    explicit TempFolder(std::string_view prefix = "pelmora-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace pelmora::testing
