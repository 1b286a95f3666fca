// Static texts, left, centred or right aligned.
#pragma once

#include "window.h"
#include "message_pump.h"

namespace pelmora::emu::window {

class StaticText : public Control {
public:
    LRESULT handle(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override {
        return defaultProcedure(self, message, wParam, lParam);
    }
    void describe(const Window& window, nlohmann::json& out) const override;
    // A static text is transparent to the pen unless it asks for taps (SS_NOTIFY).
    LRESULT hitTest(const Window& window, POINT) const override {
        return (window.style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    }
};

}  // namespace pelmora::emu::window
