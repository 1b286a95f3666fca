// Both pages laid out in pixels from their base layout, on the pages made from the real
// templates, for every screen a handheld has.
#include <gtest/gtest.h>

#include <string>

#include "applet/page_layout.h"
#include "applet/resource_ids.h"
#include "applet_fixture.h"
#include "platform/controls.h"
#include "emulator/window/window_system.h"
#include "emulator/window/window_table.h"

namespace pelmora::testing {
namespace {

// A control and the rectangle expected for it, in whole pixels after scaling and truncation.
struct Placement {
    int id;
    int x, y, width, height;
};

// layOut goes through the steps a page meets: screen size, page, scale factors, client size,
// layout. expectPlaced then reads the rectangles from the emulator's window table, so the tests
// see where the controls really ended up and not what the layout code computed.
class PageLayoutTest : public AppletFixture {
protected:
    emu::window::WindowSystem& windows() { return emu::window::WindowSystem::current(); }

    void setScreen(int width, int height) { ASSERT_TRUE(windows().screen().setSize(width, height)); }

    // Sizes the page so that its client area is exactly width x height.
    void setClientSize(HWND page, int width, int height) {
        RECT client{};
        // The first move gives the outer size and serves to measure how much of it the frame
        // takes. The second adds that loss: if 240 leaves a client width of 238, the page needs 2
        // x 240 - 238 = 242.
        MoveWindow(page, 0, 0, width, height, FALSE);
        GetClientRect(page, &client);
        MoveWindow(page, 0, 0, 2 * width - client.right, 2 * height - client.bottom, FALSE);
        GetClientRect(page, &client);
        ASSERT_EQ(client.right, width);
        ASSERT_EQ(client.bottom, height);
    }

    void expectPlaced(HWND page, const std::vector<Placement>& expected) {
        for (const auto& p : expected) {
            SCOPED_TRACE(p.id);
            auto child = windows().windows().find(GetDlgItem(page, p.id));
            // The child is dereferenced below, so a missing control ends the helper here; the
            // trace above names its id.
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->rect.left, p.x);
            EXPECT_EQ(child->rect.top, p.y);
            EXPECT_EQ(child->width(), p.width);
            EXPECT_EQ(child->height(), p.height);
        }
    }

    // The order matters. The factors come from the screen, so the screen is set before they are
    // computed, and layoutPage uses the factors and the client area as it finds them.
    HWND layOut(int pageTemplate, int screenWidth, int screenHeight, int clientWidth,
                int clientHeight) {
        setScreen(screenWidth, screenHeight);
        HWND page = createPage(pageTemplate);
        // The layout sets the widths of three columns, which must exist by then. They start at 10
        // pixels, a width no test expects, so a column left alone is noticed.
        if (pageTemplate == IDD_DEVICES_PAGE) {
            LVCOLUMNW column{};
            column.mask = LVCF_WIDTH;
            column.cx = 10;
            for (int i = 0; i < 3; i++)
                SendMessageW(GetDlgItem(page, IDC_DEVICE_LIST), LVM_INSERTCOLUMNW, i,
                             (LPARAM)&column);
        }
        computeScaleFactors(pageTemplate);
        setClientSize(page, clientWidth, clientHeight);
        layoutPage(page, pageTemplate);
        return page;
    }

    std::vector<int> columnWidths(HWND page) {
        std::vector<int> widths;
        for (int i = 0; i < 3; i++)
            widths.push_back(
                (int)SendMessageW(GetDlgItem(page, IDC_DEVICE_LIST), LVM_GETCOLUMNWIDTH, i, 0));
        return widths;
    }
};

TEST_F(PageLayoutTest, ScaleFactorsForEveryScreen) {
    // Portrait and square screens divide by 240 x 320, landscape ones by 320 x 240. So 640 x 480
    // gives 640 / 320 = 2 and 480 / 240 = 2, while 240 x 240 gives 1 and 240 / 320 = 0.75.
    const struct {
        int width, height;
        double scaleX, scaleY;
    } cases[] = {
        {240, 320, 1.0, 1.0}, {320, 240, 1.0, 1.0}, {480, 640, 2.0, 2.0},
        {640, 480, 2.0, 2.0}, {240, 240, 1.0, 0.75}, {480, 800, 2.0, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        setScreen(c.width, c.height);
        computeScaleFactors(IDD_SETTINGS_PAGE);
        // Exact comparison works because these factors, 0.75 and 2.5 included, have exact binary
        // values.
        EXPECT_EQ(settingsPageScale.scaleX, c.scaleX);
        EXPECT_EQ(settingsPageScale.scaleY, c.scaleY);
    }
    // The two pages keep separate pairs.
    setScreen(240, 240);
    computeScaleFactors(IDD_DEVICES_PAGE);
    setScreen(480, 800);
    computeScaleFactors(IDD_SETTINGS_PAGE);
    // With one shared pair, the later call for the settings page would have turned this into 2.5.
    EXPECT_EQ(devicesPageScale.scaleY, 0.75);
    EXPECT_EQ(settingsPageScale.scaleY, 2.5);
}

TEST_F(PageLayoutTest, DevicesPageOnTheQuarterVgaPortraitScreen) {
    HWND page = layOut(IDD_DEVICES_PAGE, 240, 320, 240, 268);
    // The list is as wide as the client area less 5 on both sides, and 268 - 54 - 10 = 204 high.
    // The columns are shares of its 230 pixels: 96.278, 80.224 and 46, truncated.
    expectPlaced(page, {{IDC_DEVICE_LIST, 5, 59, 230, 204},
                        {IDC_SEARCH_BUTTON, 60, 26, 130, 30},
                        {IDC_STATUS_LINE, 5, 1, 230, 24}});
    EXPECT_EQ(columnWidths(page), (std::vector<int>{96, 80, 46}));
}

TEST_F(PageLayoutTest, SettingsPageAtFactorsOneAndTwo) {
    HWND page = layOut(IDD_SETTINGS_PAGE, 240, 320, 240, 268);
    // The two right-hand fields start at half the client width, 120, and are 120 - 10 = 110 wide.
    // The labels run to the page's edge: 50 + 190 and 30 + 210 both make 240.
    expectPlaced(page, {{IDC_RADIO_ON, 5, 5, 230, 30},
                        {IDC_DISCOVERABLE, 25, 35, 25, 30},
                        {IDC_DISCOVERABLE_LABEL, 50, 40, 190, 30},
                        {IDC_INCOMING_PORT, 5, 75, 25, 30},
                        {IDC_INCOMING_PORT_LABEL, 30, 80, 210, 40},
                        {IDC_INCOMING_PORT_CAPTION, 5, 120, 110, 15},
                        {IDC_INCOMING_PORT_NAME, 120, 120, 110, 15},
                        {IDC_OWNER_NAME_CAPTION, 5, 135, 110, 15},
                        {IDC_OWNER_NAME, 120, 135, 110, 15}});
    DestroyWindow(page);

    page = layOut(IDD_SETTINGS_PAGE, 480, 640, 480, 536);
    expectPlaced(page, {{IDC_RADIO_ON, 10, 10, 460, 60},
                        {IDC_DISCOVERABLE, 50, 70, 50, 60},
                        {IDC_DISCOVERABLE_LABEL, 100, 80, 380, 60},
                        {IDC_INCOMING_PORT_NAME, 240, 240, 220, 30},
                        {IDC_OWNER_NAME, 240, 270, 220, 30}});
}

TEST_F(PageLayoutTest, SquareScreenTakesThePortraitRule) {
    HWND page = layOut(IDD_SETTINGS_PAGE, 240, 240, 240, 188);
    // 5 x 0.75 = 3.75 and 30 x 0.75 = 22.5, each truncated.
    expectPlaced(page, {{IDC_RADIO_ON, 5, 3, 230, 22}});
}

// Only screens whose two factors differ tell the factors apart, and only fractions tell a
// truncation from a rounding: 30 x 0.75 = 22.5 is 22, and 35 x 2.5 = 87.5 is 87.
TEST_F(PageLayoutTest, SettingsPageOnScreensWithUnequalFactors) {
    HWND page = layOut(IDD_SETTINGS_PAGE, 240, 240, 240, 188);
    // Tops and heights take the vertical factor: 35 x 0.75 = 26.25 gives 26 and 75 x 0.75 = 56.25
    // gives 56. Lefts and widths take the horizontal factor 1 and stay as they are.
    expectPlaced(page, {{IDC_DISCOVERABLE, 25, 26, 25, 22},
                        {IDC_DISCOVERABLE_LABEL, 50, 30, 190, 22},
                        {IDC_INCOMING_PORT, 5, 56, 25, 22}});
    DestroyWindow(page);

    page = layOut(IDD_SETTINGS_PAGE, 480, 800, 480, 700);
    expectPlaced(page, {{IDC_DISCOVERABLE, 50, 87, 50, 75},
                        {IDC_DISCOVERABLE_LABEL, 100, 100, 380, 75},
                        {IDC_INCOMING_PORT, 10, 187, 50, 75}});
}

TEST_F(PageLayoutTest, LandscapeKeepsBaseHeightsAndFollowsTheWidth) {
    HWND page = layOut(IDD_SETTINGS_PAGE, 320, 240, 320, 188);
    // Both factors are 1 here, so the extra width comes from the client area alone: 320 - 10 =
    // 310, and the right-hand fields start at 160 and are 150 wide.
    expectPlaced(page, {{IDC_RADIO_ON, 5, 5, 310, 30},
                        {IDC_INCOMING_PORT_NAME, 160, 120, 150, 15},
                        {IDC_OWNER_NAME, 160, 135, 150, 15}});
}

TEST_F(PageLayoutTest, TallVgaScreenScalesHeightsByTwoAndAHalf) {
    const int height = 700;
    // Kept as a name because the list's height depends on it: 700 - 135 - 20 = 545. The button
    // shows the factors side by side, 60 x 2 = 120 across and 26 x 2.5 = 65 down.
    HWND page = layOut(IDD_DEVICES_PAGE, 480, 800, 480, height);
    // 59 x 2.5 = 147.5; the height subtracts 54 x 2.5 and then 10 x 2.0.
    expectPlaced(page, {{IDC_DEVICE_LIST, 10, 147, 460, height - 135 - 20},
                        {IDC_SEARCH_BUTTON, 120, 65, 260, 75},
                        {IDC_STATUS_LINE, 10, 2, 460, 60}});
    // 460 x 0.4186 = 192.556, 460 x 0.3488 = 160.448, 460 x 0.2 = 92.
    EXPECT_EQ(columnWidths(page), (std::vector<int>{192, 160, 92}));
}

TEST_F(PageLayoutTest, RotationKeepsTheFactorsOfTheStartingOrientation) {
    HWND page = layOut(IDD_SETTINGS_PAGE, 240, 240, 240, 188);
    setScreen(240, 320);  // the factors are not computed again
    setClientSize(page, 240, 268);
    layoutPage(page, IDD_SETTINGS_PAGE);
    // Factors computed again for 240 x 320 would be 1 and give a top of 5 and a height of 30. The
    // values of the square screen, 3 and 22, show that layoutPage reuses the stored pair.
    expectPlaced(page, {{IDC_RADIO_ON, 5, 3, 230, 22}});
}

}  // namespace
}  // namespace pelmora::testing
