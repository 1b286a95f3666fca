// The control-panel host as the platform documents it: every item is asked for its identifier
// (CPL_IDNAME), and the lData its NEWCPLINFO gave comes back with CPL_DBLCLK and CPL_STOP.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emulator/hosts/control_panel_host.h"
#include "emulator/kernel/debug_output.h"
#include "support/temp_handheld.h"

namespace fs = std::filesystem;
using pelmora::emu::hosts::ControlPanelHost;
using pelmora::testing::TempHandheld;

namespace {

TEST(ControlPanelHost, EachItemIsAskedForItsIdentifierAndGetsItsDataBack) {
    TempHandheld device{TempHandheld::Power::on, TempHandheld::Image::withoutSystem};
    fs::copy_file(PROBE_APPLET, device.handheld().root().windowsFolder() / "pelmoracpl.cpl");
    auto& host = device.handheld().get<ControlPanelHost>();
    ASSERT_FALSE(host.open());
    const auto items = host.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].idName, u"probe-0");
    EXPECT_EQ(items[1].idName, u"probe-1");
    EXPECT_EQ(items[1].name, u"Item 1");
    EXPECT_EQ(items[1].data, 0x5101);
    ASSERT_TRUE(host.openItem(1));
    ASSERT_TRUE(host.close());
    EXPECT_EQ(device.handheld().get<pelmora::emu::kernel::DebugOutput>().lines(),
              (std::vector<std::string>{
                  "probe: message 1 0 0",  // CPL_INIT
                  "probe: newinquire 0", "probe: idname 0", "probe: newinquire 1", "probe: idname 1",
                  "probe: message 5 1 5101",  // CPL_DBLCLK of item 1
                  "probe: message 6 0 5100", "probe: message 6 1 5101",  // CPL_STOP of each
                  "probe: message 7 0 0",                                // CPL_EXIT
              }));
}

}  // namespace
