// The handheld's screen: its size, orientation and the metrics that follow from them.
#pragma once

#include <span>
#include <utility>

namespace pelmora::emu::window {

class Screen {
public:
    // The screen sizes of the handhelds this emulates, the usual one first.
    static std::span<const std::pair<int, int>> sizes();
    static bool supported(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // Pixels per logical inch: 96 on the quarter-VGA screens, 192 on the VGA ones.
    int dpi() const { return dpi_; }
    // A length drawn for 96 dpi, in pixels of this screen.
    int scaled(int pixels) const { return pixels * dpi_ / 96; }

    // Returns false, changing nothing, for a size no handheld has.
    bool setSize(int width, int height);
    // Swaps width and height.
    void rotate() { std::swap(width_, height_); }

    int titleBarHeight() const { return scaled(26); }
    int menuBarHeight() const { return scaled(26); }
    int tabHeight() const { return scaled(20); }
    int metric(int index) const;

    // The parts of the built-in controls, as the device draws them; the pen finds them there.
    int fontPixels() const { return scaled(11); }  // the dialog font, 8 points
    int listHeaderHeight() const { return scaled(18); }
    int listRowHeight() const { return scaled(16); }
    int comboHeight() const { return scaled(20); }  // a drop-down list, closed
    int comboRowHeight() const { return scaled(16); }
    int menuRowHeight() const { return scaled(20); }
    int menuSeparatorHeight() const { return scaled(6); }
    int inputPanelButtonWidth() const { return scaled(36); }
    int inputPanelHeight() const { return scaled(80); }  // four rows of keys
    int messageButtonWidth() const { return scaled(60); }
    int messageButtonHeight() const { return scaled(22); }
    int margin() const { return scaled(8); }

    // Dialog base units of the dialog font at its pixel size, measured as the device measures
    // them: the average width of the 52 Latin letters, rounded, and the line's height (6 x 13
    // pixels at 96 dpi).
    int baseUnitX() const;
    int baseUnitY() const;
    int dialogUnitsToPixelsX(int units) const;
    int dialogUnitsToPixelsY(int units) const;

private:
    int width_ = 240;
    int height_ = 320;
    int dpi_ = 96;
};

}  // namespace pelmora::emu::window
