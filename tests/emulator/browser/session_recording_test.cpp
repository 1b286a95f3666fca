// Recording a person's session as a script: what each input becomes in the script (typing in
// one step, PINs as references to the environment, text a script line cannot hold), the file
// that grows with it, "Expect this" on the controls of a dialog, and a recorded binding of the
// applet that a fresh root replays with every step holding and no PIN anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "emulator/browser/page_input.h"
#include "emulator/browser/session_recording.h"
#include "emulator/script/script_error.h"
#include "emulator/script/session.h"
#include "emulator/window/snapshot.h"
#include "handheld_with_dialog.h"
#include "support/pelmora_command.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using pelmora::emu::browser::PageInput;
using pelmora::emu::browser::RefusedInput;
using pelmora::emu::browser::SessionRecording;
using pelmora::emu::browser::TypedInto;
using pelmora::testing::TempFolder;
using Tokens = std::vector<std::string>;

// The script's steps after the recording's opening (its comments, boot, its wait).
std::string stepsOf(const SessionRecording& recording) {
    const std::string text = recording.text();
    const auto at = text.find("boot\nwait\n");
    return at == std::string::npos ? "no boot in: " + text : text.substr(at + 10);
}

struct Input {
    Tokens tokens;
    std::optional<TypedInto> typed;
};

constexpr TypedInto plainEdit{0x100, 1010, false}, otherEdit{0x200, 1011, false}, pinEdit{0x300, 1013, true};

struct TypingCase {
    const char* name;
    std::vector<Input> inputs;
    std::string steps;
};

void PrintTo(const TypingCase& typing, std::ostream* out) { *out << typing.name; }

class RecordingTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(RecordingTyping, BecomesTheStepsAScriptReplays) {
    SessionRecording recording;
    recording.switchOn(true);
    for (const auto& input : GetParam().inputs) recording.inputRan(input.tokens, input.typed);
    EXPECT_EQ(stepsOf(recording), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RecordingTyping,
    ::testing::Values(
        TypingCase{"KeysIntoOneEditAreOneStep",
                   {{{"keys", "a"}, plainEdit}, {{"keys", "b"}, plainEdit}, {{"keys", "{back}"}, plainEdit},
                    {{"keys", "c"}, otherEdit}},
                   "keys ab{back}\nwait\nkeys c\nwait\n"},
        TypingCase{"AKeyThatLeavesTheEditEndsTheStep",
                   {{{"keys", "a"}, plainEdit}, {{"keys", "{tab}"}, plainEdit}, {{"keys", "b"}, plainEdit}},
                   "keys a\nwait\nkeys {tab}\nwait\nkeys b\nwait\n"},
        TypingCase{"APinIsAReferenceForAllItsKeys",
                   {{{"keys", "1"}, pinEdit}, {{"keys", "2"}, pinEdit}, {{"keys", "{back}"}, pinEdit},
                    {{"keys", "3"}, pinEdit}, {{"keys", "{enter}"}, pinEdit}, {{"keys", "9"}, pinEdit}},
                   "keys ${PELMORA_PIN1}\nwait\nkeys {enter}\nwait\nkeys ${PELMORA_PIN2}\nwait\n"},
        // A named key alone in a password edit is in the clear; the PIN typed after it is not
        // joined to it.
        TypingCase{"KeysOfAPinNeverJoinAStepInTheClear",
                   {{{"keys", "{back}"}, pinEdit}, {{"keys", "7"}, pinEdit}},
                   "keys {back}\nwait\nkeys ${PELMORA_PIN1}\nwait\n"},
        TypingCase{"TypeKeepsTheLastTextOfAnEdit",
                   {{{"type", "1010", "G"}, plainEdit}, {{"type", "1010", "GP S"}, plainEdit},
                    {{"type", "1013", "4"}, pinEdit}, {{"type", "1013", "42"}, pinEdit}},
                   "type 1010 \"GP S\"\nwait\ntype 1013 ${PELMORA_PIN1}\nwait\n"},
        TypingCase{"TextThatReadsAsANameOfTheEnvironmentIsNotOne",
                   {{{"keys", "${back}"}, plainEdit}, {{"keys", "$"}, otherEdit}, {{"keys", "{back}"}, otherEdit},
                    {{"type", "1010", "${HOME}"}, plainEdit}},
                   "keys $\nwait\nkeys {back}\nwait\nkeys $\nwait\nkeys {back}\nwait\n"
                   "# a text typed into edit 1010 that a script would read as a name of the environment is left out\n"},
        TypingCase{"TokensAreQuotedAsTheScriptReadsThem",
                   {{{"choose", "1008", "COM 5"}}, {{"keys", "#"}, plainEdit}, {{"keys", "\""}, otherEdit},
                    {{"type", "1010", ""}, {TypedInto{0x400, 1010, false}}}, {{"keys", "a\nb"}, otherEdit}},
                   "choose 1008 \"COM 5\"\nwait\nkeys \"#\"\nwait\nkeys \"\\\"\"\nwait\ntype 1010 \"\"\nwait\n"
                   "# an input whose text no script line can hold (a line break) is left out\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionRecording, NotesWhatWasNotRecordedAndBringsTheControlPanelUpAfterAPowerOn) {
    SessionRecording recording;
    recording.setControlPanelStep({"expect", "item", "Pelmora"});
    recording.inputRan({"rotate"});
    recording.switchOn(true);
    recording.inputRan({"open"});
    recording.switchOn(false);
    recording.inputRan({"tap", "1005"});
    recording.inputRan({"select", "1"});
    recording.switchOn(true);
    recording.inputRan({"reboot"}, std::nullopt, true);
    recording.expectationsAsked({{"expect", "text", "1017", "two words"}});
    const std::string text = recording.text();
    EXPECT_EQ(text.substr(text.find("boot\n")),
              "boot\nwait\nexpect item Pelmora\nwait\n"
              "# 1 input given while recording was off are not in this script\n"
              "open\nwait\n"
              "# 2 inputs given while recording was off are not in this script\n"
              "reboot\nwait\nexpect item Pelmora\nwait\nexpect text 1017 \"two words\"\n");
    EXPECT_EQ(recording.summary()["steps"], 6) << "boot, the control panel twice, open, reboot, the expectation";
    EXPECT_EQ(text.find("PELMORA_PIN"), std::string::npos) << "no note of PINs where none was typed";
}

TEST(SessionRecording, TheFileHoldsTheScriptAsItGrowsAndOneThatCannotBeWrittenIsRefused) {
    TempFolder temp;
    const fs::path file = temp.path() / "session.script";
    SessionRecording recording(file);
    EXPECT_TRUE(fs::exists(file)) << "written at once";
    recording.switchOn(true);
    for (const char* key : {"0", "0", "0", "0"}) {
        recording.inputRan({"keys", key}, pinEdit);
        EXPECT_EQ(pelmora::testing::readWholeFile(file), recording.text());
    }
    EXPECT_NE(recording.text().find("#   PELMORA_PIN1: the PIN typed into password edit 1013\n"), std::string::npos)
        << recording.text();
    EXPECT_EQ(recording.text().find("0000"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1) << "no part left";
    EXPECT_THROW(SessionRecording(temp.path() / "no folder" / "session.script"), std::runtime_error);
}

// ---- "Expect this" on a dialog's controls ----

// The centre of control `id` (or the row `row` of a list) as the screen has it.
std::pair<int, int> centreOf(const nlohmann::json& windows, int id, int row = -1) {
    for (const auto& window : windows) {
        if (window.value("id", -1) == id && window.contains("rect")) {
            const auto& rect = window["rect"];
            const int x = rect["x"].get<int>() + rect["width"].get<int>() / 2;
            if (row < 0) return {x, rect["y"].get<int>() + rect["height"].get<int>() / 2};
            const int height = window["rowHeight"];
            return {x, rect["y"].get<int>() + window["headerHeight"].get<int>() + row * height + height / 2};
        }
        if (window.contains("children"))
            if (auto inner = centreOf(window["children"], id, row); inner.first >= 0) return inner;
    }
    return {-1, -1};
}

std::vector<std::string> expectedAt(PageInput& input, std::pair<int, int> point) {
    const auto answer = input.expectAt(point.first, point.second);
    return answer["steps"].get<std::vector<std::string>>();
}

TEST(ExpectThis, NamesWhatTheScreenShowsThereNowAndOnlyWhatHolds) {
    pelmora::testing::HandheldWithDialog handheld;
    using Dialog = pelmora::testing::HandheldWithDialog;
    SessionRecording recording;
    PageInput input(handheld.session(), {}, {}, &recording);
    EXPECT_THROW(input.expectAt(10, 10), RefusedInput) << "nothing is expected while Record is off";
    recording.switchOn(true);
    ASSERT_TRUE(handheld.run("type 1013 4321\ntap 1003\nwait\n"));
    const auto windows = pelmora::emu::window::screenSnapshot()["windows"];

    EXPECT_EQ(expectedAt(input, centreOf(windows, Dialog::status)),
              (std::vector<std::string>{"expect text 1017 ready", "expect enabled 1017"}));
    EXPECT_EQ(expectedAt(input, centreOf(windows, Dialog::check)),
              (std::vector<std::string>{"expect text 1003 Remember", "expect checked 1003", "expect enabled 1003"}));
    // The PIN edit shows its mask, and so does what is expected of it.
    EXPECT_EQ(expectedAt(input, centreOf(windows, Dialog::password)),
              (std::vector<std::string>{"expect text 1013 ****", "expect enabled 1013"}));
    EXPECT_EQ(expectedAt(input, centreOf(windows, Dialog::list, 1)),
              (std::vector<std::string>{"expect rows 2", "expect row 1 Sensor 00:12:ab:34:cd:56 \"\""}));
    // The dialog's frame, a soft key, and a point off every window.
    const auto frame = centreOf(windows, Dialog::status);
    EXPECT_THROW(input.expectAt(1, frame.second - 10 > 0 ? frame.second - 10 : 0), RefusedInput);
    EXPECT_THROW(input.expectAt(65535, 65535), RefusedInput);

    // What was expected went into the recording, and it holds when run.
    const std::string text = recording.text();
    EXPECT_NE(text.find("expect checked 1003\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("4321"), std::string::npos);
    EXPECT_TRUE(handheld.run(text.substr(text.find("wait\n") + 5))) << text;
}

// A recorded tap says what the pen went down on, so that the script reads as what the person did;
// an edit by its id alone, whatever it holds.
TEST(ExpectThis, ARecordedTapNamesWhatThePenWentDownOn) {
    pelmora::testing::HandheldWithDialog handheld;
    using Dialog = pelmora::testing::HandheldWithDialog;
    SessionRecording recording;
    PageInput input(handheld.session(), {}, {}, &recording);
    recording.switchOn(true);
    ASSERT_TRUE(handheld.run("type 1013 4321\nwait\n"));
    const auto windows = pelmora::emu::window::screenSnapshot()["windows"];
    const struct {
        std::pair<int, int> at;
        std::string note;
    } taps[] = {{centreOf(windows, Dialog::check), "check box 1003 \"Remember\""},
                {centreOf(windows, Dialog::password), "edit 1013"},
                {centreOf(windows, Dialog::list, 1), "list 1011 row 1 \"Sensor\""}};
    for (const auto& tap : taps) {
        const Tokens down{"pen", "down", std::to_string(tap.at.first), std::to_string(tap.at.second)};
        ASSERT_TRUE(input.run(down)["held"].get<bool>());
        ASSERT_TRUE(input.run({"pen", "up", down[2], down[3]})["held"].get<bool>());
        const std::string line = "pen down " + down[2] + " " + down[3] + "  # " + tap.note + "\nwait\npen up ";
        EXPECT_NE(recording.text().find(line), std::string::npos) << line << "\nin:\n" << recording.text();
    }
    EXPECT_EQ(recording.text().find("4321"), std::string::npos);
    // The script with its notes runs as it reads.
    const std::string text = recording.text();
    EXPECT_TRUE(handheld.run(text.substr(text.find("wait\n") + 5))) << text;
}

// A script file may take a PIN from the environment; the page may not, or a page could read
// any variable of the environment out onto the screen.
TEST(ExpectThis, APageStepTakesNothingFromTheEnvironment) {
    pelmora::testing::HandheldWithDialog handheld;
    ::setenv("PELMORA_TEST_SECRET", "9876", 1);
    PageInput input(handheld.session(), {});
    EXPECT_TRUE(input.run({"type", "1013", "${PELMORA_TEST_SECRET}"})["held"].get<bool>());
    ASSERT_TRUE(handheld.run("wait\n"));
    EXPECT_EQ(handheld.text(pelmora::testing::HandheldWithDialog::password), u"${PELMORA_TEST_SECRET}");
    EXPECT_TRUE(handheld.run("type 1013 ${PELMORA_TEST_SECRET}\nwait\n"));
    EXPECT_EQ(handheld.text(pelmora::testing::HandheldWithDialog::password), u"9876");
    ::unsetenv("PELMORA_TEST_SECRET");
}

// ---- A recorded binding, replayed ----

// Runs page steps through the page's input, as the browser sends them; each must hold.
void give(PageInput& input, const std::vector<Tokens>& steps) {
    for (const auto& step : steps) {
        const auto answer = input.run(step);
        ASSERT_TRUE(answer["held"].get<bool>()) << step[0] << ": " << answer.dump();
    }
}

TEST(RecordedSession, ABindingRecordedOnOneRootIsReplayedOnAFreshOneWithoutItsPin) {
    TempFolder temp;
    const std::string pin = "1234";  // the barcode scanner's, as its manual gives it
    fs::path script = temp.path() / "session.script";
    {
        pelmora::emu::script::Session session(temp.path() / "recorded", temp.path());
        std::ostringstream transcript;
        // As pelmora run leaves it: booted, the control panel up.
        ASSERT_EQ(session.run("boot\nwait\nexpect item Pelmora\nwait\n", transcript), 0) << transcript.str();
        SessionRecording recording(script);
        recording.setControlPanelStep({"expect", "item", "Pelmora"});
        PageInput input(session, {}, {}, &recording);
        recording.switchOn(true);
        give(input, {{"open"}});
        ASSERT_EQ(session.run("wait\n", transcript), 0);
        give(input, {{"tap", "1005"}});
        ASSERT_EQ(session.run("wait\n", transcript), 0);
        // The soft key is enabled once the list has told the page of the selection, as a
        // person sees it before tapping.
        give(input, {{"select", "1"}});
        ASSERT_EQ(session.run("wait\n", transcript), 0);
        give(input, {{"softkey", "1"}});
        ASSERT_EQ(session.run("wait\nexpect text 1013 \"\"\n", transcript), 0) << transcript.str();
        // The PIN key by key into the focused edit, as the page sends a person's keys.
        give(input, {{"tap", "1013"}});
        for (char key : pin) give(input, {{"keys", std::string(1, key)}});
        give(input, {{"tap", "1014"}});
        ASSERT_EQ(session.run("wait\n", transcript), 0);
        const auto windows = pelmora::emu::window::screenSnapshot()["windows"];
        const auto row = centreOf(windows, 1011, 0);
        ASSERT_GE(row.first, 0) << "the Devices page's list";
        EXPECT_EQ(expectedAt(input, row),
                  (std::vector<std::string>{"expect rows 2",
                                            "expect row 0 \"Barcode Scanner(Port A)\" 00:80:98:25:a1:b2 COM9"}));
    }
    const std::string recorded = pelmora::testing::readWholeFile(script);
    EXPECT_EQ(recorded.find(pin), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("keys ${PELMORA_PIN1}\nwait\n"), std::string::npos) << recorded;

    // The replay, as a person runs it: pelmora script on a fresh root, the PIN in its environment.
    ::setenv("PELMORA_PIN1", pin.c_str(), 1);
    const auto replay = pelmora::testing::runPelmora({"--root", (temp.path() / "fresh").string(), "script", script.string()},
                                                     temp.path());
    ::unsetenv("PELMORA_PIN1");
    EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
    EXPECT_NE(replay.out.find("every step held"), std::string::npos) << replay.out;
    EXPECT_NE(replay.out.find("keys ***"), std::string::npos) << replay.out;
    EXPECT_EQ(replay.out.find(pin), std::string::npos) << replay.out;

    // Without the PIN in the environment the replay cannot run, and says which one it lacks.
    const auto without = pelmora::testing::runPelmora({"--root", (temp.path() / "other").string(), "script", script.string()},
                                                      temp.path());
    EXPECT_EQ(without.status, 2);
    EXPECT_NE(without.err.find("${PELMORA_PIN1} is not set in the environment"), std::string::npos) << without.err;
}

// A message box in a recorded session: Expect this names its text and caption, the tap on its
// button is recorded as the pen, and the replay answers it the same way.
TEST(RecordedSession, AMessageBoxIsExpectedAndAnsweredByThePenInTheReplay) {
    TempFolder temp;
    const fs::path script = temp.path() / "session.script";
    {
        pelmora::emu::script::Session session(temp.path() / "recorded", temp.path());
        std::ostringstream transcript;
        ASSERT_EQ(session.run("boot\nwait\nexpect item Pelmora\nwait\n", transcript), 0) << transcript.str();
        SessionRecording recording(script);
        recording.setControlPanelStep({"expect", "item", "Pelmora"});
        PageInput input(session, {}, {}, &recording);
        recording.switchOn(true);
        give(input, {{"open"}});
        ASSERT_EQ(session.run("wait\n", transcript), 0);
        give(input, {{"tab", "1"}});
        ASSERT_EQ(session.run("wait\n", transcript), 0);
        give(input, {{"tap", "1002"}});
        ASSERT_EQ(session.run("wait\n", transcript), 0);
        nlohmann::json box;
        const auto screen = pelmora::emu::window::screenSnapshot();
        for (const auto& window : screen["messageBoxes"]) box = window;
        ASSERT_FALSE(box.is_null()) << "the Settings page asks for a soft reset";
        const auto& rect = box["rect"];
        EXPECT_EQ(expectedAt(input, {rect["x"].get<int>() + 4, rect["y"].get<int>() + 4}),
                  (std::vector<std::string>{"expect messagebox \"Soft reset your device to apply the changes.\" Pelmora"}));
        const auto& button = box["buttonRects"][0];
        const std::string x = std::to_string(button["x"].get<int>() + button["width"].get<int>() / 2),
                          y = std::to_string(button["y"].get<int>() + button["height"].get<int>() / 2);
        give(input, {{"pen", "down", x, y}});
        give(input, {{"pen", "up", x, y}});
        ASSERT_EQ(session.run("wait\nexpect nomessagebox\n", transcript), 0) << transcript.str();
        EXPECT_NE(recording.text().find("pen down " + x + " " + y + "  # message box [Pelmora] OK\n"),
                  std::string::npos)
            << recording.text();
        const auto switched = expectedAt(input, centreOf(pelmora::emu::window::screenSnapshot()["windows"], 1002));
        EXPECT_NE(std::find(switched.begin(), switched.end(), "expect checked 1002"), switched.end());
    }
    const auto replay = pelmora::testing::runPelmora({"--root", (temp.path() / "fresh").string(), "script", script.string()},
                                                     temp.path());
    EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
    EXPECT_NE(replay.out.find("every step held"), std::string::npos) << replay.out;
}

}  // namespace
