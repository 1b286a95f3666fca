// screenshot and expect screen: a picture written is the screen, and compared with itself it
// holds; a changed pixel fails naming how many differ and leaves a picture of the difference
// (red where they differ) beside the reference, unless the tolerance allows it; a picture of
// another size, a file that is no picture and a missing one fail; renewing writes the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "emulator/screen_render/png_image.h"
#include "emulator/script/script_error.h"
#include "emulator/script/session.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using pelmora::emu::screen_render::decodePng;
using pelmora::emu::screen_render::encodePng;
using pelmora::emu::screen_render::Picture;
using pelmora::emu::script::ScriptError;
using pelmora::emu::script::Session;

namespace {

// Binary mode keeps the bytes as they are on disk, which the comparison of two files relies on. A
// file that cannot be opened gives an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces an existing file. The temporary stream closes at the end of the statement, so a script
// can read the picture straight away.
void writePicture(const fs::path& file, const Picture& picture) {
    std::ofstream(file, std::ios::binary) << encodePng(picture.width, picture.height, picture.pixels);
}

class PictureSteps : public ::testing::Test {
protected:
    // Gives 0 when the script holds and 1 when an expectation fails. A malformed step throws
    // ScriptError instead.
    int run(const std::string& script) {
        transcript_.str("");
        return session_.run(script, transcript_);
    }
    // Names in a script resolve against the same folder, which is the session's second argument.
    fs::path file(const char* name) const { return temp_.path() / name; }

    pelmora::testing::TempFolder temp_{"pelmora-picture-steps"};
    Session session_{temp_.path() / "handheld", temp_.path()};
    std::ostringstream transcript_;
};

TEST_F(PictureSteps, TheScreenHoldsAgainstItsOwnPictureAndAChangedPixelIsShownInRed) {
    ASSERT_EQ(run("boot\nwait\nscreenshot screen.png\nexpect screen screen.png\n"), 0) << transcript_.str();
    Picture screen = decodePng(readFile(file("screen.png")));
    // Asserted, not just expected, because the pixel indexes below are worked out with a width of
    // 240.
    ASSERT_EQ(screen.width, 240);
    ASSERT_EQ(screen.height, 320);
    // Pixels are 0xAARRGGBB, so the top byte is the opacity. The colour checks below mask it off
    // or look at lower bytes.
    EXPECT_EQ(screen.pixels[0] >> 24, 0xFFu) << "opaque";
    // The navigation bar is blue, the screen below it white.
    const auto bar = screen.pixels[std::size_t(13 * 240 + 120)];
    EXPECT_GT(bar & 0xFF, (bar >> 16) & 0xFF) << std::hex << bar;
    EXPECT_EQ(screen.pixels[std::size_t(300 * 240 + 120)] & 0xFFFFFF, 0xFFFFFFu);

    const int x = 100, y = 200;
    // Rows follow one another, so (100, 200) is element 200 * 240 + 100 = 48100. The new value
    // stays opaque, so it is the colour that differs.
    screen.pixels[std::size_t(y * 240 + x)] = 0xFF123456u;
    writePicture(file("changed.png"), screen);
    EXPECT_EQ(run("expect screen changed.png\n"), 1);
    EXPECT_NE(transcript_.str().find("1 pixel differ; the difference is in changed.diff.png"), std::string::npos)
        << transcript_.str();
    const Picture difference = decodePng(readFile(file("changed.diff.png")));
    // Equal sizes are needed before the same index can be used in both pictures.
    ASSERT_EQ(difference.pixels.size(), screen.pixels.size());
    std::size_t red = 0;
    // Each comparison adds 1 or 0. A count of one together with the check of the position shows
    // that no other pixel was marked.
    for (auto pixel : difference.pixels) red += pixel == 0xFFFF0000u;
    EXPECT_EQ(red, 1u);
    EXPECT_EQ(difference.pixels[std::size_t(y * 240 + x)], 0xFFFF0000u);

    // Allowed by the tolerance: it holds, and the stale difference goes.
    EXPECT_EQ(run("expect screen changed.png 1\n"), 0) << transcript_.str();
    // A tolerated difference is still reported in the transcript although the step holds.
    EXPECT_NE(transcript_.str().find("1 pixel differ"), std::string::npos);
    EXPECT_FALSE(fs::exists(file("changed.diff.png")));
}

TEST_F(PictureSteps, PicturesThatCannotMatchFailSayingWhy) {
    ASSERT_EQ(run("boot\nwait\n"), 0);
    // Four white pixels, 2 by 2, form a valid picture, so it is the size that fails and not the
    // decoding.
    writePicture(file("small.png"), {2, 2, std::vector<std::uint32_t>(4, 0xFFFFFFFFu)});
    std::ofstream(file("text.png")) << "not a picture";
    const struct {
        const char* step;
        const char* found;
    } cases[] = {
        {"expect screen small.png", "found a screen of 240x320; it is in small.diff.png"},
        {"expect screen text.png", "not a PNG picture"},
        {"expect screen absent.png", "no such picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // These steps are well formed, so they run and fail with 1; they are not refused with an
        // exception.
        EXPECT_EQ(run(std::string(c.step) + "\n"), 1);
        EXPECT_NE(transcript_.str().find(c.found), std::string::npos) << transcript_.str();
    }
    // Pictures of different sizes cannot be compared pixel by pixel, so the difference file holds
    // the whole screen and has its width.
    EXPECT_EQ(decodePng(readFile(file("small.diff.png"))).width, 240) << "the screen, for a person to see";
}

TEST_F(PictureSteps, RenewingWritesTheScreenInPlaceOfTheReference) {
    ASSERT_EQ(run("boot\nwait\nscreenshot screen.png\n"), 0);
    // A reference of the wrong size could not hold by itself, so the 0 below has to come from
    // renewing.
    writePicture(file("old.png"), {2, 2, std::vector<std::uint32_t>(4, 0xFFFFFFFFu)});
    ASSERT_EQ(setenv("PELMORA_RENEW_PICTURES", "1", 1), 0);
    // EXPECT lets the test go on after a failure, so the variable is still removed. Left set, it
    // would make later comparisons in this process overwrite their references.
    EXPECT_EQ(run("expect screen old.png\n"), 0) << transcript_.str();
    unsetenv("PELMORA_RENEW_PICTURES");
    // Compares the files byte for byte, so the same screen must also be encoded in the same way by
    // both steps.
    EXPECT_EQ(readFile(file("old.png")), readFile(file("screen.png")));
    EXPECT_EQ(run("expect screen old.png\n"), 0) << transcript_.str();
}

TEST_F(PictureSteps, BadArgumentsAreRefusedBeforeAnythingRuns) {
    // A name that does not end in .png, a tolerance that is no number, a negative one, and a
    // missing file name.
    for (const char* step : {"screenshot screen.bmp", "expect screen screen.png many", "expect screen screen.png -1",
                             "screenshot"}) {
        SCOPED_TRACE(step);
        EXPECT_THROW(run(std::string("boot\n") + step + "\n"), ScriptError);
    }
}

}  // namespace
