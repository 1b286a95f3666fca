// screenshot FILE: the screen's own pixels as a PNG picture. expect screen FILE [TOLERANCE]: the
// screen is the picture in FILE, but for at most TOLERANCE pixels (0 unless given); when it is
// not, the difference is written beside FILE as NAME.diff.png and the step says how many pixels
// differ.
//
// Scripts draw the navigation bar's clock at 12:00 and the Today screen's date as a fixed day,
// so that a picture of the same screen is the same picture on every run.
//
// With PELMORA_RENEW_PICTURES=1 in the environment, expect screen writes the screen to FILE
// instead of comparing (and holds): the way to renew the reference pictures after a change of
// how the screen is drawn, to be looked at before they are committed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "screen_render/picture_difference.h"
#include "screen_render/png_image.h"
#include "screen_render/screen_painter.h"
#include "script_error.h"
#include "session.h"
#include "step_registry.h"

namespace pelmora::emu::script {

namespace {

namespace fs = std::filesystem;
using screen_render::Picture;

constexpr const char* scriptClock = "12:00";
constexpr const char* scriptDate = "Saturday, 1 January 2000";

Picture screenPicture() {
    const auto drawn = screen_render::renderCurrentScreen(scriptClock, scriptDate);
    return {drawn.canvas.width(), drawn.canvas.height(), screen_render::opaque(drawn.canvas)};
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw ScriptError("cannot write " + file.string());
}

std::string writePicture(const fs::path& file, const Picture& picture) {
    writeFile(file, screen_render::encodePng(picture.width, picture.height, picture.pixels));
    return std::to_string(picture.width) + "x" + std::to_string(picture.height);
}

fs::path differencePath(const fs::path& reference) {
    fs::path out = reference;
    out.replace_extension();
    out += ".diff.png";
    return out;
}

std::string pixels(std::size_t count) { return std::to_string(count) + (count == 1 ? " pixel" : " pixels"); }

StepOutcome screenshot(Session& session, const Arguments& arguments) {
    return StepOutcome::ok(writePicture(session.resolve(arguments[0]), screenPicture()));
}

StepOutcome expectScreen(Session& session, const Arguments& arguments) {
    const fs::path reference = session.resolve(arguments[0]);
    const std::size_t tolerance = arguments.size() > 1 ? std::stoul(arguments[1]) : 0;
    const Picture screen = screenPicture();
    if (const char* renew = std::getenv("PELMORA_RENEW_PICTURES"); renew && std::string(renew) == "1")
        return StepOutcome::ok("renewed " + arguments[0] + " (" + writePicture(reference, screen) + ")");
    std::ifstream in(reference, std::ios::binary);
    if (!in) return StepOutcome::failed("the screen as in " + arguments[0], "no such picture");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Picture expected;
    try {
        expected = screen_render::decodePng(bytes.str());
    } catch (const std::invalid_argument& error) {
        return StepOutcome::failed("the screen as in " + arguments[0], error.what());
    }
    const auto found = screen_render::difference(expected, screen);
    const fs::path differenceFile = differencePath(reference);
    const std::string wanted = "the screen as in " + arguments[0] +
                               (tolerance ? " (at most " + pixels(tolerance) + " differing)" : "");
    if (!found.sameSize) {
        writePicture(differenceFile, found.picture);
        return StepOutcome::failed(wanted + ", " + std::to_string(expected.width) + "x" + std::to_string(expected.height),
                                   "a screen of " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                                       "; it is in " + differenceFile.filename().string());
    }
    if (found.differing > tolerance) {
        writePicture(differenceFile, found.picture);
        return StepOutcome::failed(wanted, pixels(found.differing) + " differ; the difference is in " +
                                               differenceFile.filename().string());
    }
    std::error_code ignored;
    fs::remove(differenceFile, ignored);  // one of an earlier run, which no longer holds
    return StepOutcome::ok(found.differing ? pixels(found.differing) + " differ" : "the same");
}

void checkFile(const Arguments& arguments) {
    if (arguments[0].empty()) throw ScriptError("FILE must not be empty");
    if (fs::path(arguments[0]).extension() != ".png") throw ScriptError("FILE must end in .png");
}

void checkExpectScreen(const Arguments& arguments) {
    checkFile(arguments);
    if (arguments.size() > 1) {
        const auto& tolerance = arguments[1];
        if (tolerance.empty() || tolerance.size() > 9 || tolerance.find_first_not_of("0123456789") != std::string::npos)
            throw ScriptError("TOLERANCE must be a number of pixels");
    }
}

RegisterStep screenshotStep{{"screenshot", 1, 1, "screenshot FILE", {}, checkFile, screenshot}};
RegisterStep expectScreenStep{{"expect screen", 1, 2, "expect screen FILE [TOLERANCE]", {}, checkExpectScreen,
                               expectScreen}};

}  // namespace

}  // namespace pelmora::emu::script
