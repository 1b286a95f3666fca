// The debug output: exact text to debug.log, to the capture of the power cycle and to watchers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "emulator/kernel/debug_output.h"
#include "platform/kernel.h"
#include "support/temp_handheld.h"

using pelmora::emu::kernel::DebugOutput;

namespace {

// Text written through NKDbgPrintfW is compared with what the handheld's DebugOutput captured, as
// one text and split into lines, and with the bytes in the log on disk. The fixture boots a new
// handheld for each test; debug() and logFile() look up the service and the file again on each
// call, so a test can check them once more after a shutdown or boot. Two tests do without the
// fixture because they write before the first boot or before a handheld exists.
class DebugOutputTest : public ::testing::Test {
protected:
    DebugOutput& debug() { return device.handheld().get<DebugOutput>(); }
    std::string logFile() {
        std::ifstream in(device.handheld().root().debugLog(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
};

TEST_F(DebugOutputTest, TextArrivesExactlyAndInPieces) {
    NKDbgPrintfW(u"Ostravel: ");
    NKDbgPrintfW(u"started %s on COM%d\r\n", u"port", 5);
    NKDbgPrintfW(u"Gr\u00fc\u00dfe \u20ac \U0001F600\n");
    NKDbgPrintfW(u"no line end");
    // The literal is broken after \x9f because a hex escape swallows every hex digit that follows,
    // and the e of the word would count as one. U+1F600 is a surrogate pair in UTF-16 and four
    // bytes here.
    const std::string utf8 = "Ostravel: started port on COM5\r\n"
                             "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80\n"
                             "no line end";
    EXPECT_EQ(debug().text(),
              u"Ostravel: started port on COM5\r\nGr\u00fc\u00dfe \u20ac \U0001F600\nno line end");
    EXPECT_EQ(debug().textUtf8(), utf8);
    EXPECT_EQ(logFile(), utf8);
    EXPECT_EQ(debug().lines(),
              (std::vector<std::string>{"Ostravel: started port on COM5",
                                        "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80",
                                        "no line end"}));
    EXPECT_EQ(debug().u16Lines().back(), u"no line end");
}

TEST_F(DebugOutputTest, EmptyLinesAndBareCarriageReturnsAreKept) {
    NKDbgPrintfW(u"a\r\n\r\nb\rc\n");
    // A \r goes with the \n right after it, but alone it is ordinary text. The final \n adds no
    // empty line.
    EXPECT_EQ(debug().lines(), (std::vector<std::string>{"a", "", "b\rc"}));
}

TEST_F(DebugOutputTest, EachBootStartsAfreshAndKeepsWhatCameWhileOff) {
    NKDbgPrintfW(u"first cycle\r\n");
    device.handheld().shutdown();
    // The last cycle's text, shutdown included, stays readable until the next boot.
    NKDbgPrintfW(u"while off\r\n");
    EXPECT_EQ(debug().lines(), (std::vector<std::string>{"first cycle", "while off"}));
    // Capture and log differ here: text written while off is captured at once, but is in the log
    // only after the next boot, ahead of that cycle's text.
    EXPECT_EQ(logFile(), "first cycle\r\n");
    device.handheld().boot();
    NKDbgPrintfW(u"second cycle\r\n");
    EXPECT_EQ(debug().lines(), (std::vector<std::string>{"while off", "second cycle"}));
    EXPECT_EQ(logFile(), "while off\r\nsecond cycle\r\n");
}

TEST(DebugOutputPowerTest, WritesBeforeTheFirstBootAreCaptured) {
    pelmora::testing::TempHandheld device(pelmora::testing::TempHandheld::Power::off, pelmora::testing::TempHandheld::Image::withoutSystem);
    NKDbgPrintfW(u"early\r\n");
    auto& debug = device.handheld().get<DebugOutput>();
    EXPECT_EQ(debug.text(), u"early\r\n");
    device.handheld().boot();
    NKDbgPrintfW(u"booted\r\n");
    EXPECT_EQ(debug.lines(), (std::vector<std::string>{"early", "booted"}));
}

TEST_F(DebugOutputTest, WatchersSeeEachPieceUntilTheirWatchEnds) {
    std::vector<std::u16string> seen;
    {
        // The returned object holds the watch; leaving the block destroys it, so "three" is not
        // seen.
        auto watch = debug().watch([&](std::u16string_view text) { seen.emplace_back(text); });
        NKDbgPrintfW(u"one");
        NKDbgPrintfW(u" two\r\n");
    }
    NKDbgPrintfW(u"three\r\n");
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"one", u" two\r\n"}));
}

TEST_F(DebugOutputTest, AWatcherMayWriteAndReadTheOutput) {
    std::u16string captured;
    auto watch = debug().watch([&](std::u16string_view text) {
        // This write calls the watcher again from inside the ping call, so the output must not
        // hold a lock that a nested write or text() needs.
        if (text == u"ping") NKDbgPrintfW(u"pong");
        captured = debug().text();
    });
    NKDbgPrintfW(u"ping");
    EXPECT_EQ(debug().text(), u"pingpong");
    EXPECT_EQ(captured, u"pingpong");
}

TEST_F(DebugOutputTest, ManyThreadsLoseNothing) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < 200; ++i) NKDbgPrintfW(u"line\r\n");
        });
    for (auto& writer : writers) writer.join();
    // 4 threads with 200 writes each make 800 lines; comparing whole lines also catches mixed
    // ones.
    EXPECT_EQ(debug().lines(), std::vector<std::string>(800, "line"));
}

TEST(DebugOutputNoHandheldTest, WritingWithoutAHandheldIsHarmless) {
    NKDbgPrintfW(u"nowhere\r\n");
    NKDbgPrintfW(nullptr);
    pelmora::testing::TempHandheld device{pelmora::testing::TempHandheld::Power::on, pelmora::testing::TempHandheld::Image::withoutSystem};
    // Text written before the handheld existed is not handed to it later, unlike text written
    // while it is merely off.
    EXPECT_EQ(device.handheld().get<DebugOutput>().text(), u"");
}

}  // namespace
