// A script session whose handheld shows a dialog on an emulated thread: a status text, a
// password edit, a check box, a list of two rows, and a menu bar with a Bind command. What the
// browser view is tested against.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "emulator/script/session.h"
#include "platform/window.h"

namespace pelmora::testing {

class HandheldWithDialog {
public:
    static constexpr int status = 1017, password = 1013, check = 1003, list = 1011, bind = 3038;

    HandheldWithDialog();
    ~HandheldWithDialog();

    emu::script::Session& session() { return *session_; }
    // Runs script lines; true when every step held.
    bool run(const std::string& script);
    // The text the dialog holds in control `id`, as the system reads it (not as shown).
    std::u16string text(int id) const;

private:
    std::filesystem::path folder_;
    std::unique_ptr<emu::script::Session> session_;
    HANDLE dialogThread_ = nullptr;
};

}  // namespace pelmora::testing
