// `pelmora gallery DIR` as a translator uses it: every screen of the road in each of the eight
// languages at each of the six sizes, each picture of its size (rotated screens too), the page
// showing every picture with an outline for each text that does not fit, and the list of those
// texts exactly the one below, each with the reason it stands (told to whoever mends the
// resources). A text mended must leave the list, and a text that stops fitting joins it.
// Each size is a case of its own (`--size`), so that the sizes run side by side; together
// they check every language at every size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "emulator/screen_render/png_image.h"
#include "support/pelmora_command.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pelmora::emu::screen_render::decodePng;
using pelmora::testing::readWholeFile;

const std::vector<std::string> languages = {"zh-TW", "de-DE", "fr-FR", "pl-PL", "sv-SE", "zh-CN", "es-ES", "en-US"};
const std::vector<std::string> sizes = {"240x320", "320x240", "480x640", "640x480", "480x800", "240x240"};

// The texts that do not fit, by language, control and text: the sizes where they do not.
struct Accepted {
    std::string language, control, text;
    std::set<std::string> sizes;
    const char* reason;
};
// A text of the package's strings in `language`, as its resource source holds it (the texts
// looked for here hold no escapes).
std::string libraryString(const std::string& language, int id) {
    const fs::path strings = fs::path(PELMORA_TESTS_DIR).parent_path() / "resources" / "strings";
    const std::string source = readWholeFile(strings / (language + ".rc"));
    const std::string opening = "\n    " + std::to_string(id) + ", \"";
    const auto at = source.find(opening);
    if (at == std::string::npos) return "";
    const auto start = at + opening.size();
    return source.substr(start, source.find('"', start) - start);
}

const std::vector<Accepted> accepted = {
    {"de-DE", "static 40040", "Dieses Gerät für andere Geräte sichtbar machen", {"240x240"},
     "on the square screen the Settings page's layout gives the label 30 x 0.75 = 22 pixels, less than its two lines "
     "need, and the second is cut; the layout places and sizes every control of the page at each size, so the dialog "
     "template's height has no say"},
    {"fr-FR", "static 40040", "Rendre cet appareil visible par les autres appareils", {"240x240"}, "as above"},
    {"pl-PL", "static 40040", "Ustaw to urządzenie jako widoczne dla innych urządzeń", {"240x240"}, "as above"},
    {"sv-SE", "static 40040", "Gör den här enheten synlig för andra enheter", {"240x240"}, "as above"},
    {"es-ES", "static 40040", "Hacer visible este dispositivo para otros dispositivos", {"240x240"}, "as above"},
    {"en-US", "static 40040", "Make this device visible to other devices", {"240x240"}, "as above"},
};

class Gallery : public ::testing::TestWithParam<std::string> {};

TEST_P(Gallery, EveryScreenInEveryLanguageWithTheTextsThatDoNotFit) {
    const std::string size = GetParam();
    pelmora::testing::TempFolder temp("pelmora-gallery");
    const fs::path folder = temp.path() / "gallery";
    // Remote devices answer at once: each walk waits for the screens it pictures, not for the radio.
    ::setenv("PELMORA_BT_TIME_SCALE", "0", 1);
    const auto result = pelmora::testing::runPelmora({"gallery", folder.string(), "--jobs", "8", "--size", size},
                                                     temp.path(), std::chrono::minutes(5));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("pictures of 8 languages at 1 screen size in"), std::string::npos) << result.out;
    for (const auto& other : sizes)
        EXPECT_EQ(fs::exists(folder / "en-US" / other), other == size) << "only the size asked for: " << other;

    // Every page, dialog and message box the applet and its installer show, the same everywhere,
    // each picture of its folder's size.
    const json first = json::parse(readWholeFile(folder / "en-US" / size / "pictures.json"));
    std::set<std::string> screens;
    for (const auto& picture : first["pictures"]) screens.insert(picture["name"].get<std::string>());
    EXPECT_EQ(screens, (std::set<std::string>{
                           "install-notice", "refused-by-policy", "refused-no-radio", "control-panel",
                           "devices-empty", "operation-failed", "devices-found", "devices-menu", "pin-dialog",
                           "invalid-pin", "connection-failed", "no-serial-service", "devices-bound",
                           "com-port-dialog", "com-port-list", "no-free-port", "settings-page",
                           "soft-reset-notice", "settings-incoming-port", "incoming-port-not-written",
                           "settings-no-free-port"}));
    const std::string page = readWholeFile(folder / "index.html");
    for (const auto& language : languages) {
        SCOPED_TRACE(language + " " + size);
        const fs::path here = folder / language / size;
        const json walked = json::parse(readWholeFile(here / "pictures.json"));
        EXPECT_EQ(walked["error"], "");
        std::set<std::string> names;
        for (const auto& picture : walked["pictures"]) {
            names.insert(picture["name"].get<std::string>());
            const auto png = decodePng(readWholeFile(here / picture["file"].get<std::string>()));
            EXPECT_EQ(std::to_string(png.width) + "x" + std::to_string(png.height), size) << picture["name"];
            EXPECT_NE(page.find(language + "/" + size + "/" + picture["file"].get<std::string>()), std::string::npos);
        }
        EXPECT_EQ(names, screens);
        // The boxes reached through a fault and through ports all taken are the applet's own,
        // in the language of the walk: what the handheld printed of each box it showed.
        const std::string transcript = readWholeFile(here / "transcript.txt");
        for (int id : {3005, 3019}) {
            const std::string text = libraryString(language, id);
            EXPECT_FALSE(text.empty()) << id;
            EXPECT_NE(transcript.find("] " + text + "\n"), std::string::npos) << id << ": " << text;
        }
    }
    EXPECT_NE(readWholeFile(folder / "de-DE" / size / "pin-dialog.png"),
              readWholeFile(folder / "en-US" / size / "pin-dialog.png"))
        << "each language draws its own texts";

    // The list: every text that does not fit is one accepted above, at exactly its sizes; the
    // cells of the list rows (the handheld's names and addresses) end with "..." as on the device.
    std::map<std::tuple<std::string, std::string, std::string>, std::set<std::string>> found;
    std::size_t outlined = 0;
    for (const auto& entry : json::parse(readWholeFile(folder / "overflows.json"))) {
        ++outlined;
        if (entry["kind"] == "list cell") {
            EXPECT_TRUE(entry["control"].get<std::string>().starts_with("list view 1011 row ")) << entry.dump();
            continue;
        }
        found[{entry["language"], entry["control"], entry["text"]}].insert(entry["size"].get<std::string>());
    }
    std::map<std::tuple<std::string, std::string, std::string>, std::set<std::string>> expected;
    for (const auto& entry : accepted)
        if (entry.sizes.contains(size)) expected[{entry.language, entry.control, entry.text}] = {size};
    EXPECT_EQ(found, expected);
    std::size_t outlines = 0;
    for (auto at = page.find("<div class=\"overflow"); at != std::string::npos;
         at = page.find("<div class=\"overflow", at + 1))
        ++outlines;
    EXPECT_EQ(outlines, outlined) << "an outline on the pictures for each entry of the list";
}

TEST(GalleryOptions, AnUnknownSizeRunsNothingAndNamesTheSizes) {
    pelmora::testing::TempFolder temp("pelmora-gallery");
    const fs::path folder = temp.path() / "gallery";
    const auto result = pelmora::testing::runPelmora({"gallery", folder.string(), "--size", "320x320"}, temp.path(),
                                                     std::chrono::seconds(30));
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_NE(result.err.find("no screen size 320x320 (the sizes are 240x320, 320x240, 480x640, 640x480, 480x800, "
                              "240x240)"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(EverySize, Gallery, ::testing::ValuesIn(sizes),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "At" + info.param; });

}  // namespace
