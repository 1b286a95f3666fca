// Every text of the applet fits where it is drawn, in each of the package's languages and on each
// screen size: the pages, the menu, the PIN and COM port dialogs and the message boxes the way
// to a binding and the refused openings show, each looked at as the handheld lays it out (`show`), each text measured as
// the screen draws it. A text the resources leave too little room for fails here; a text that
// the control itself ends with an ellipsis (a list view's headers and cells) is listed in the
// test's output, not failed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/text/utf.h"
#include "emulator/window/screen.h"
#include "emulator/window/text_metrics.h"
#include "support/pelmora_command.h"
#include "support/temp_folder.h"

namespace pelmora::testing {
namespace {

using emu::fromUtf8;
using emu::window::Screen;
using emu::window::textWidth;
using nlohmann::json;

struct Language {
    const char* name;
    const char* id;
};

constexpr Language languages[] = {{"en-US", "0x409"}, {"de-DE", "0x407"}, {"fr-FR", "0x40C"}, {"es-ES", "0xC0A"},
                                  {"pl-PL", "0x415"}, {"sv-SE", "0x41D"}, {"zh-CN", "0x804"}, {"zh-TW", "0x404"}};
constexpr const char* screenSizes[] = {"240x320", "320x240", "480x640", "640x480", "480x800", "240x240"};

// The way to a binding and round it, then the refusals: each `show` is one screen to look at,
// named by the line before it. Rows 0 to 3 are the GPS receiver, the scanner, the phone and the
// headset; 9999 is nobody's PIN. `folder` holds one_port.reg.
std::string road(const Language& language, const std::string& size, const std::filesystem::path& folder) {
    const std::filesystem::path fixtures = std::filesystem::path(PELMORA_TESTS_DIR) / "scenarios/scripts/applet";
    return "boot\nwait\nrotate " + size + "\nwait\ninstall --lang " + language.id + "\nwait\n" +
           "# the installer's closing notice\nshow\nanswer ok\nwait\nopen\nwait\n"
           "# the Devices page\nshow\n"
           "tap 1005\nwait\n# the Devices page after a search\nshow\n"
           "softkey 0\nwait\n# the menu\nshow\nsoftkey 0\nwait\n"
           "select 2\nwait\nsoftkey 1\nwait\n# the PIN dialog\nshow\n"
           "tap 1014\nwait\n# the box for an empty PIN\nshow\nanswer ok\nwait\n"
           "type 1013 9999\ntap 1014\nwait\n# the box for a failed connection\nshow\nanswer ok\nwait\n"
           "select 0\nwait\nsoftkey 1\nwait\ntype 1013 0000\ntap 1014\nwait\n"
           "# the Devices page with a binding\nshow\n"
           "select 0\nwait\ncommand 3003\nwait\n# the COM port dialog\nshow\n"
           "tap 1008\nwait\n# the COM port dialog's list\nshow\nkeys {esc}\nwait\ntap 1009\nwait\n"
           "tab 0\nwait\n# the Settings page\nshow\nexit\nwait\n" +
           // With COM9 alone offered, which the receiver holds: the headset has no serial port,
           // and the phone finds no free one.
           "reg import " + (folder / "one_port.reg").string() + "\nopen\nwait\ntap 1005\nwait\n"
           "select 3\nwait\nsoftkey 1\nwait\ntype 1013 0000\ntap 1014\nwait\n"
           "# the box for a device without a serial port\nshow\nanswer ok\nwait\ntap 1005\nwait\n"
           "select 2\nwait\nsoftkey 1\nwait\ntype 1013 5678\ntap 1014\nwait\n"
           "# the box for no free port\nshow\nanswer ok\nwait\nexit\nwait\n"
           "reg import " + (fixtures / "policy_disabled.reg").string() + "\nopen\nwait\n"
           "# the box for Bluetooth turned off by the administrator\nshow\nanswer ok\nwait\n"
           "reg import " + (fixtures / "policy_enabled.reg").string() + "\nworld " +
           (fixtures / "no_radio.json").string() + "\nopen\nwait\n"
           "# the box for missing Bluetooth hardware\nshow\nanswer ok\nwait\n";
}

// COM9 the one port offered for Bluetooth serial ports.
constexpr const char* onePort =
    "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Bluetooth\\Serial\\Ports]\n"
    "\"SupportedPorts\"=hex(7):43,4f,4d,39,00,00\n";

// What the screen draws a control's text in: the dialog font and its line height.
struct Face {
    const Screen& screen;
    int width(const std::string& text) const { return textWidth(fromUtf8(text), screen.fontPixels()); }
    int lineHeight() const { return screen.baseUnitY(); }

    // The lines a text wraps into at `room` pixels: at blanks, and between any two ideographs.
    // A word wider than the room stays whole on its line, as the device draws it (cut).
    std::vector<std::string> wrapped(const std::string& text, int room) const {
        std::vector<std::u16string> words;
        std::u16string word;
        for (char16_t c : fromUtf8(text)) {
            if (c == u' ' || c == u'\n') {
                word += c;
                words.push_back(word);
                word.clear();
            } else if (c >= 0x2E80) {
                if (!word.empty()) words.push_back(word);
                words.push_back(std::u16string(1, c));
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty()) words.push_back(word);
        std::vector<std::string> lines;
        std::u16string line;
        for (auto& next : words) {
            std::u16string candidate = line + next;
            while (!candidate.empty() && candidate.back() == u' ') candidate.pop_back();
            if (!line.empty() && textWidth(candidate, screen.fontPixels()) > room) {
                lines.push_back(emu::toUtf8(line));
                line.clear();
            }
            line += next;
            if (line.back() == u'\n') {
                line.pop_back();
                lines.push_back(emu::toUtf8(line));
                line.clear();
            }
        }
        if (!line.empty()) lines.push_back(emu::toUtf8(line));
        return lines;
    }
    int widest(const std::vector<std::string>& lines) const {
        int most = 0;
        for (auto& line : lines) {
            std::string shown = line;
            while (!shown.empty() && shown.back() == ' ') shown.pop_back();
            most = std::max(most, width(shown));
        }
        return most;
    }
};

// What one screen of one language and size showed: the texts that do not fit, and the ones the
// control ends with an ellipsis.
struct Findings {
    std::vector<std::string> overflows;
    std::vector<std::string> ellipses;
};

class FitCheck {
public:
    FitCheck(const Screen& screen, std::string where) : face_{screen}, screen_(screen), where_(std::move(where)) {}

    void window(const json& window) {
        const std::string kind = window.value("kind", "");
        if (kind == "button" || kind == "default button") button(window);
        else if (kind == "check box") checkBox(window);
        else if (kind == "static") staticText(window);
        else if (kind == "combo box") comboBox(window);
        else if (kind == "combo list") comboList(window);
        else if (kind == "list view") listView(window);
        else if (kind == "menu bar") menuBar(window);
        else if (kind == "property sheet") tabs(window);
        else if (kind == "message box") messageBox(window);
        for (auto& child : window.value("children", json::array())) this->window(child);
    }

    Findings findings;

private:
    static int width(const json& rect) { return rect["width"].get<int>(); }
    static int height(const json& rect) { return rect["height"].get<int>(); }

    std::string name(const json& window) const {
        return where_ + ", " + window.value("kind", "") + " " + std::to_string(window.value("id", 0));
    }

    void tooWide(const std::string& what, const std::string& text, int needed, int room) {
        findings.overflows.push_back(what + ": \"" + text + "\" needs " + std::to_string(needed) + " px, has " +
                                     std::to_string(room));
    }

    void single(const std::string& what, const std::string& text, int padding, int room) {
        if (text.empty()) return;
        const int needed = face_.width(text) + padding;
        if (needed > room) tooWide(what, text, needed, room);
    }

    // Centred on one line inside its frame.
    void button(const json& window) {
        single(name(window), window["text"], 2 * screen_.scaled(3), width(window["rect"]));
    }

    // The box, a gap, then the text on one line.
    void checkBox(const json& window) {
        single(name(window), window["text"], screen_.scaled(13) + screen_.scaled(4), width(window["rect"]));
    }

    // Wrapped at blanks; the lines must fit its height as well as its width.
    void staticText(const json& window) {
        const std::string text = window["text"];
        if (text.empty()) return;
        const int room = width(window["rect"]);
        const auto lines = face_.wrapped(text, room);
        if (face_.widest(lines) > room) tooWide(name(window) + " (a word)", text, face_.widest(lines), room);
        const int needed = static_cast<int>(lines.size()) * face_.lineHeight();
        if (needed > height(window["rect"]))
            findings.overflows.push_back(name(window) + ": \"" + text + "\" takes " + std::to_string(lines.size()) +
                                         " lines, " + std::to_string(needed) + " px high, has " +
                                         std::to_string(height(window["rect"])));
    }

    // Closed: the chosen entry beside the arrow.
    void comboBox(const json& window) {
        const int room = width(window["rect"]) - screen_.scaled(13) - 2 * screen_.scaled(2);
        for (auto& entry : window["entries"]) single(name(window) + " entry", entry, 0, room);
    }

    void comboList(const json& window) {
        for (auto& entry : window["entries"])
            single(name(window) + " entry", entry, 2 * screen_.scaled(2), width(window["rect"]));
    }

    // Headers and cells end with an ellipsis where their column is too narrow: listed.
    void listView(const json& window) {
        const auto& columns = window["columns"];
        for (auto& column : columns) {
            const std::string text = column["text"];
            if (face_.width(text) + 2 * screen_.scaled(4) > column["width"].get<int>())
                findings.ellipses.push_back(name(window) + " header \"" + text + "\" in " +
                                            std::to_string(column["width"].get<int>()) + " px");
        }
        for (auto& row : window["rows"])
            for (size_t i = 0; i < row["cells"].size() && i < columns.size(); ++i) {
                const std::string cell = row["cells"][i];
                if (face_.width(cell) + 2 * screen_.scaled(2) > columns[i]["width"].get<int>())
                    findings.ellipses.push_back(name(window) + " cell \"" + cell + "\" in " +
                                                std::to_string(columns[i]["width"].get<int>()) + " px");
            }
    }

    // Soft keys on one line in their half of the bar; each open popup as wide as its entries.
    void menuBar(const json& window) {
        const auto& keys = window["softKeys"];
        for (size_t i = 0; i < keys.size() && i < window["keyRects"].size(); ++i)
            single(name(window) + " soft key", keys[i]["text"], 2 * screen_.scaled(2), width(window["keyRects"][i]));
        const int open = window.value("openMenu", -1);
        if (open < 0 || !window.contains("menuRects")) return;
        const auto& items = keys[static_cast<size_t>(open)]["menu"];
        const auto& rects = window["menuRects"][0];
        for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
            if (items[i].value("separator", false)) continue;
            std::string text = items[i]["text"];
            std::erase(text, '&');
            single(name(window) + " menu entry", text, screen_.scaled(24), width(rects[i]));
        }
    }

    // Side by side along the foot of the sheet, within its width.
    void tabs(const json& window) {
        const auto& rects = window["tabRects"];
        if (rects.empty()) return;
        const auto& last = rects.back();
        const int right = last["x"].get<int>() + width(last);
        const int room = window["rect"]["x"].get<int>() + width(window["rect"]);
        if (right > room)
            findings.overflows.push_back(name(window) + ": the tabs reach " + std::to_string(right) + " px of " +
                                         std::to_string(room));
    }

    // The caption on one line; the text wrapped between the caption and the buttons.
    void messageBox(const json& window) {
        const auto& rect = window["rect"];
        const int margin = screen_.margin();
        single(name(window) + " caption", window["caption"], 2 * screen_.scaled(6), width(rect));
        const std::string text = window["text"];
        const int room = width(rect) - 2 * margin;
        const auto lines = face_.wrapped(text, room);
        if (face_.widest(lines) > room) tooWide(name(window) + " (a word)", text, face_.widest(lines), room);
        const int top = rect["y"].get<int>() + screen_.scaled(28);
        const auto& buttons = window["buttonRects"];
        const int bottom = buttons.empty() ? rect["y"].get<int>() + height(rect) : buttons[0]["y"].get<int>() - margin;
        const int needed = static_cast<int>(lines.size()) * face_.lineHeight();
        if (needed > bottom - top)
            findings.overflows.push_back(name(window) + ": \"" + text + "\" takes " + std::to_string(lines.size()) +
                                         " lines, " + std::to_string(needed) + " px high, has " +
                                         std::to_string(bottom - top));
    }

    Face face_;
    const Screen& screen_;
    std::string where_;
};

struct Case {
    Language language;
    std::string size;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.language.name << " " << c.size; }

class TextFitTest : public ::testing::TestWithParam<Case> {};

TEST_P(TextFitTest, EveryTextFitsItsControlOrEndsWithAnEllipsis) {
    const auto& [language, size] = GetParam();
    TempFolder temp("pelmora-text-fit");
    const auto script = temp.path() / "road.script";
    const std::string steps = road(language, size, temp.path());
    std::ofstream(script) << steps;
    std::ofstream(temp.path() / "one_port.reg") << onePort;
    // Each screen by the comment before its `show`.
    std::vector<std::string> names;
    std::istringstream stepLines(steps);
    for (std::string step; std::getline(stepLines, step);)
        if (step.starts_with("# ")) names.push_back(step.substr(2));
    // Remote devices answer at once: the road waits for the screens it shows, not for the radio.
    ::setenv("PELMORA_BT_TIME_SCALE", "0", 1);
    const auto result = runPelmora({"script", script.string(), "--root", (temp.path() / "handheld").string()},
                                   temp.path(), std::chrono::seconds(60));
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    Screen screen;
    ASSERT_TRUE(screen.setSize(std::stoi(size), std::stoi(size.substr(size.find('x') + 1))));
    std::istringstream lines(result.out);
    std::string line;
    size_t screens = 0;
    Findings all;
    while (std::getline(lines, line)) {
        if (!line.starts_with("{")) continue;
        const std::string shown = screens < names.size() ? names[screens] : "a screen more";
        ++screens;
        FitCheck check(screen, std::string(language.name) + " " + size + ", " + shown);
        const json snapshot = json::parse(line);
        for (auto& window : snapshot["windows"]) check.window(window);
        all.overflows.insert(all.overflows.end(), check.findings.overflows.begin(), check.findings.overflows.end());
        all.ellipses.insert(all.ellipses.end(), check.findings.ellipses.begin(), check.findings.ellipses.end());
    }
    EXPECT_EQ(screens, names.size()) << "every screen of the road was shown\n" << result.out;
    // Each case once, at the first screen that showed it.
    auto once = [](const std::vector<std::string>& findings) {
        std::vector<std::string> kept;
        std::set<std::string> seen;
        for (auto& finding : findings) {
            const auto control = finding.find(", ", finding.find(", ") + 2);
            if (seen.insert(finding.substr(control)).second) kept.push_back(finding);
        }
        return kept;
    };
    for (auto& overflow : once(all.overflows)) ADD_FAILURE() << overflow;
    for (auto& ellipsis : once(all.ellipses)) std::cout << "ellipsis: " << ellipsis << "\n";
}

std::vector<Case> everyCase() {
    std::vector<Case> cases;
    for (auto& language : languages)
        for (auto size : screenSizes) cases.push_back({language, size});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryLanguageAndScreen, TextFitTest, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = std::string(info.param.language.name) + "_" + info.param.size;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace pelmora::testing
