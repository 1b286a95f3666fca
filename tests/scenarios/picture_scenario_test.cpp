// The applet's screens compared with reference pictures through the built `pelmora script`
// (scripts/pictures/applet_pictures.script says how to renew them). A screen that differs
// leaves NAME.diff.png beside its picture, red where it differs.
#include <gtest/gtest.h>

#include "script_scenario.h"

namespace {

TEST(PictureScenario, TheAppletsScreensLookAsTheirPictures) {
    pelmora::testing::expectScenarioHolds("pictures",
                                          {"applet_pictures.script", {}, {}, {"1234", "31003200330034"}});
}

}  // namespace
