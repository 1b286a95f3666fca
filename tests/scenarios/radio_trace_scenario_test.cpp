// The radio trace of binding the scanner, read by tshark as an independent reader: every packet
// decodes, nothing is malformed, SDP shows the scanner's two serial services on channels 1 and
// 3, and the PIN typed in the applet is nowhere in the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/pelmora_command.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::readWholeFile;

const fs::path top = fs::path(PELMORA_TESTS_DIR).parent_path();

// What tshark prints for the trace with `options` (its own chatter on standard error aside).
std::string tshark(const fs::path& trace, const std::string& options, const fs::path& folder) {
    const fs::path shown = folder / "tshark.txt";
    const std::string command = "tshark -r '" + trace.string() + "' " + options + " > '" + shown.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readWholeFile(shown);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(RadioTraceScenario, BindingTheScannerDecodesWholeWithItsTwoSerialChannelsAndNoPin) {
    pelmora::testing::TempFolder folder;
    // The example session of binding the scanner, with a trace from its first step.
    const fs::path script = folder.path() / "bind.script";
    std::ofstream(script) << "trace scanner.btsnoop\n" << readWholeFile(top / "examples/bind_scanner.script");
    ::setenv("PELMORA_BT_TIME_SCALE", "0.01", 1);
    const auto result = pelmora::testing::runPelmora(
        {"--root", (folder.path() / "root").string(), "script", script.string()}, folder.path());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const fs::path trace = folder.path() / "scanner.btsnoop";

    // Every packet is taken apart down to its protocol; none is malformed or warned about.
    const auto protocols = linesOf(tshark(trace, "-T fields -e frame.protocols", folder.path()));
    ASSERT_GT(protocols.size(), 40u);
    for (const auto& stack : protocols) {
        SCOPED_TRACE(stack);
        EXPECT_THAT(stack, ::testing::AnyOf(::testing::EndsWith("bthci_cmd"), ::testing::HasSubstr("bthci_evt"),
                                            ::testing::HasSubstr("btl2cap")));
    }
    EXPECT_EQ(tshark(trace, "-q -z expert", folder.path()), "");

    // The inquiry found the four devices by name; the search found the scanner's serial
    // services on channels 1 and 3, each with the Serial Port class.
    const std::string listing = tshark(trace, "", folder.path());
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n') + 0u, protocols.size());
    for (const char* packet : {"Sent Inquiry", "Rcvd Inquiry Complete", "Rcvd Remote Name Request Complete",
                               "Sent PIN Code Request Reply", "Rcvd Link Key Notification",
                               "Sent Service Search Attribute Request", "Rcvd Service Search Attribute Response"})
        EXPECT_NE(listing.find(packet), std::string::npos) << packet << "\n" << listing;
    EXPECT_THAT(linesOf(tshark(trace, "-Y btsdp.pdu==0x07 -T fields -e btsdp.protocol.channel", folder.path())),
                ::testing::ElementsAre("1,3"));
    const std::string answer = tshark(trace, "-Y btsdp.pdu==0x07 -V", folder.path());
    std::size_t serialPorts = 0;
    for (const auto& line : linesOf(answer))
        if (line.find("Service Class ID List (0x1), value = Serial Port") != std::string::npos) ++serialPorts;
    EXPECT_EQ(serialPorts, 2u) << answer;

    // The PIN reply carries the mark, and the scanner's PIN is nowhere in the file. A field
    // that is not the mark is not printed: it may be the PIN.
    const auto pinFields =
        linesOf(tshark(trace, "-Y bthci_cmd.opcode==0x040d -T fields -e bthci_cmd.pin_code", folder.path()));
    EXPECT_TRUE(pinFields == std::vector<std::string>{"****************"})
        << "not one PIN reply carrying the mark: " << pinFields.size() << " replies";
    EXPECT_EQ(readWholeFile(trace).find("1234"), std::string::npos);
}

}  // namespace
