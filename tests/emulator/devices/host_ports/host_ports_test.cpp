// Bluetooth COM ports on the host: each btd.dll port is a pseudo-terminal, dev/COMn in the
// device root, that a host program opens as a serial port; the driver then connects to the
// remote service and bridges the bytes, and hangs the terminal up when the device goes away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <thread>

#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/bluetooth/device_address.h"
#include "emulator/bluetooth/link/nmea_sentences.h"
#include "emulator/bluetooth/link/rfcomm_links.h"
#include "emulator/devices/device_manager.h"
#include "emulator/devices/host_ports/pseudo_terminal.h"
#include "emulator/kernel/debug_output.h"
#include "emulator/script/ports_listing.h"
#include "platform/device_manager.h"
#include "support/temp_handheld.h"
#include "support/terminal_client.h"

namespace pelmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using emu::bluetooth::BluetoothStack;

constexpr BT_ADDR gps = 0x0012ab34cd56ull, scanner = 0x00809825a1b2ull, adapter = 0x000b0d4e7f10ull;

// Tests reach into this text by position and by content: devices[2] is the adapter, and the
// scanner is the one device with a PIN. The adapter lists its dial-up service first and its serial
// port, channel 2, second, so a port on channel 0 that took the first service would be noticed.
const char* const neighbourhood = R"({
  "radio": {"mode": "connectable"},
  "devices": [
    {"address": "00:12:ab:34:cd:56", "name": "GPS Receiver",
     "services": [{"classes": ["0x1101"], "rfcommChannel": 1, "name": "NMEA", "behaviour": "nmea"}]},
    {"address": "00:80:98:25:a1:b2", "name": "Barcode Scanner", "pin": "1234",
     "services": [{"classes": ["0x1101"], "rfcommChannel": 1, "name": "Scans", "behaviour": "lines",
                   "lines": ["4006381333931", "9780201379624"]},
                  {"classes": ["0x1101"], "rfcommChannel": 2, "name": "Setup", "behaviour": "echo"}]},
    {"address": "00:0b:0d:4e:7f:10", "name": "Serial Adapter",
     "services": [{"classes": ["0x1103"], "rfcommChannel": 4, "name": "Dial-up", "behaviour": "lines",
                   "lines": ["NO CARRIER"]},
                  {"classes": ["0x1101"], "rfcommChannel": 2, "name": "Serial", "behaviour": "echo"}]}
  ]
})";

// Each test gets its own booted handheld and a world it may edit: change world_, then call
// applyWorld() to hand it to the Bluetooth stack. The members are public because the case tables
// hold lambdas that take a HostPortsTest&, through which a test's derived class could not reach
// protected members.
class HostPortsTest : public ::testing::Test {
public:
    HostPortsTest() {
        // A second of the GPS receiver's time lasts 20 ms.
        ::setenv("PELMORA_BT_TIME_SCALE", "0.02", 1);
        world_ = json::parse(neighbourhood);
        applyWorld();
    }

    emu::Handheld& handheld() { return device_.handheld(); }
    fs::path devFolder() { return handheld().root().folder() / "dev"; }

    void applyWorld() {
        handheld().get<BluetoothStack>().setWorld(emu::bluetooth::World::fromJson(world_));
    }
    // The reference points into world_, so edits through it change the world itself, but reach the
    // stack only with the next applyWorld().
    json& remote(BT_ADDR address) {
        for (auto& device : world_["devices"])
            if (emu::bluetooth::parseColonAddress(device["address"].get<std::string>()) == address)
                return device;
        throw std::logic_error("no such device in the test's world");
    }

    // The terminal is made after RegisterDevice returns; a host program learns of the port
    // from the listing of the ports, which waits until its dev/COMn stands.
    HANDLE registerPort(DWORD index, BT_ADDR device, int channel) {
        PORTEMUPortParams record;
        std::memset(&record, 0, sizeof record);
        record.channel = channel;
        record.device = device;
        HANDLE port = RegisterDevice(u"COM", index, u"btd.dll", reinterpret_cast<DWORD_PTR>(&record));
        // Called for its wait alone; the list it returns is dropped. Without it a test could open
        // dev/COMn before the link exists.
        handheld().get<emu::devices::DeviceManager>().activeDevices();
        return port;
    }

    void holdPin(BT_ADDR device, std::string_view pin) {
        emu::bluetooth::HeldPin held;
        // The PIN is held as a length and raw bytes, with no terminator, so it must fit into
        // held.bytes.
        held.length = int(pin.size());
        std::memcpy(held.bytes.data(), pin.data(), pin.size());
        handheld().get<BluetoothStack>().pins().set(device, held);
    }

    // Looks for the whole line, not a part of it, among the lines the debug output still has,
    // every 10 ms until the timeout. Lines shown before the call count too, so a line that tells
    // cases apart must name its own port or reason. The loop body comes first, so even a zero
    // timeout gets one look.
    bool debugShows(const std::string& line, std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            for (const auto& shown : emu::kernel::debugOutput().lines())
                if (shown == line) return true;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::size_t standingLinks() {
        return handheld().get<emu::bluetooth::link::RfcommLinks>().links().size();
    }

    // The driver lets go of a link some time after the terminal closes, so this polls: 300 rounds
    // of 10 ms, about 3 seconds, at most.
    bool linksDropTo(std::size_t count) {
        for (int i = 0; i < 300 && standingLinks() != count; ++i) std::this_thread::sleep_for(10ms);
        return standingLinks() == count;
    }

    TempHandheld device_{TempHandheld::Power::on, TempHandheld::Image::withoutSystem};
    json world_;
};

bool validSentence(const std::string& line) {
    static const std::regex form(R"(\$(GPGGA|GPRMC|GPGSA),[^*$]*\*([0-9A-F]{2})\r\n)");
    std::smatch parts;
    if (!std::regex_match(line, parts, form)) return false;
    // The checksum covers what lies between $ and *, both left out. With * at position p, the
    // slice starts at 1 and is p - 1 characters long. The form above admits just one *, so find()
    // cannot stop at a wrong one.
    return parts[2] == emu::bluetooth::link::nmeaChecksum(line.substr(1, line.find('*') - 1));
}

TEST_F(HostPortsTest, EachPortIsAPrivateTerminalLinkedInTheRootWhileItIsRegistered) {
    HANDLE com9 = registerPort(9, gps, 1);
    ASSERT_NE(com9, nullptr);
    const fs::path link = devFolder() / "COM9";
    ASSERT_TRUE(fs::is_symlink(link));
    const fs::path terminal = fs::read_symlink(link);
    struct stat status {};
    ASSERT_EQ(::stat(terminal.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    // The mask drops the file type and keeps the permission bits: only the owner may read and
    // write the terminal.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, ::getuid());

    // The listing names it.
    const auto devices = handheld().get<emu::devices::DeviceManager>().activeDevices();
    ASSERT_TRUE(devices.back().terminal);
    EXPECT_EQ(*devices.back().terminal, link);
    EXPECT_NE(emu::script::portLine(devices.back()).find(R"("terminal":")" + link.string() + "\""),
              std::string::npos);

    // A program that has it open is hung up when the port goes, and the name goes with it.
    TerminalClient client(link);
    // A sentence read here proves that the link stands, so the hang-up below ends a live
    // connection.
    EXPECT_TRUE(validSentence(client.readLine()));
    EXPECT_EQ(DeregisterDevice(com9), TRUE);
    // symlink_status looks at the link itself. Plain exists() follows it and would call a link to
    // a vanished terminal gone, although the name still stands in dev/.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(client.hangsUpWithin(2s));
    EXPECT_TRUE(linksDropTo(0));
}

TEST_F(HostPortsTest, ShutdownRemovesEveryLinkAndBootClearsLinksLeftBehind) {
    ASSERT_NE(registerPort(5, gps, 1), nullptr);
    // COM6 is never opened, so the shutdown has to clear the links of idle ports as well as those
    // in use.
    ASSERT_NE(registerPort(6, adapter, 2), nullptr);
    TerminalClient client(devFolder() / "COM5");
    ASSERT_FALSE(client.readLine().empty());
    handheld().shutdown();
    EXPECT_TRUE(fs::is_empty(devFolder()));
    EXPECT_TRUE(client.hangsUpWithin(2s));

    // What a crash would leave: a link to a terminal that is gone.
    fs::create_symlink("/dev/pts/nonexistent", devFolder() / "COM7");
    handheld().boot();
    EXPECT_FALSE(fs::exists(fs::symlink_status(devFolder() / "COM7")));
}

// dev/ is never followed: a link planted there would make the handheld replace and delete
// files elsewhere. A dev/ that is a link or no folder stops the boot; one swapped for a link
// while the handheld runs gets no port links, and the links already made go from the folder
// they were made in.
TEST_F(HostPortsTest, ADevFolderThatIsALinkOrNoFolderIsRefusedAndNothingOutsideIsTouched) {
    // The files outside bear the names of ports registered later, so a dev/ that was followed
    // would have them replaced or deleted.
    const fs::path outside = device_.handheld().root().folder().parent_path() / "outside";
    fs::create_directory(outside);
    std::ofstream(outside / "COM9") << "a file of the user's";
    fs::create_symlink("/dev/null", outside / "COM5");
    // Both entries must still have their kind and the folder must hold exactly two, which catches
    // a removed, replaced or added file.
    auto untouched = [&] {
        return fs::is_regular_file(outside / "COM9") && fs::is_symlink(outside / "COM5") &&
               std::distance(fs::directory_iterator(outside), fs::directory_iterator()) == 2;
    };
    handheld().shutdown();
    fs::remove_all(devFolder());
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string error;
    } cases[] = {
        {"a link", [&] { fs::create_directory_symlink(outside, devFolder()); },
         devFolder().string() + " is a symbolic link; the handheld makes its port links only in a folder of its own there"},
        {"a file", [&] { std::ofstream(devFolder()) << "x"; },
         devFolder().string() + " is not a folder; the handheld needs it for its port links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        // A boot that returns is a failure, and an exception of another type fails the test too.
        // The refused boot must leave the handheld off, so that the next case and the final boot
        // can start it again.
        try {
            handheld().boot();
            ADD_FAILURE() << "booted";
        } catch (const emu::devices::TerminalError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        EXPECT_FALSE(handheld().running());
        EXPECT_TRUE(untouched());
        // Removes the planted link or file only; fs::remove does not follow a link to its target.
        fs::remove(devFolder());
    }

    handheld().boot();
    applyWorld();
    HANDLE com9 = registerPort(9, gps, 1);
    ASSERT_NE(com9, nullptr);
    const fs::path moved = devFolder().string() + ".old";
    // COM9's link moves along with its folder, while the path dev/ now leads to the outside one.
    // Removing COM9 by its path would therefore delete the user's file, and COM5 would be made
    // over the link planted there.
    fs::rename(devFolder(), moved);
    fs::create_directory_symlink(outside, devFolder());
    HANDLE com5 = registerPort(5, adapter, 2);
    EXPECT_NE(com5, nullptr) << "the port is the handheld's all the same";
    EXPECT_TRUE(debugShows("btd: COM5: no host terminal: " + devFolder().string() +
                           " is a symbolic link; the handheld makes its port links only in a folder "
                           "of its own there"));
    EXPECT_EQ(DeregisterDevice(com9), TRUE);
    EXPECT_EQ(DeregisterDevice(com5), TRUE);
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(fs::is_empty(moved)) << "COM9's link went from the folder it was made in";
}

TEST_F(HostPortsTest, GpsReceiverSendsChecksummedSentencesOfAMovingFix) {
    ASSERT_NE(registerPort(9, gps, 1), nullptr);
    TerminalClient client(devFolder() / "COM9");
    std::vector<std::string> positions;
    std::map<std::string, int> kinds;
    for (int i = 0; i < 12; ++i) {
        const std::string line = client.readLine();
        ASSERT_TRUE(validSentence(line)) << line;
        kinds[line.substr(1, 5)]++;
        // The slice starts past the sentence name and the time that follows it in a GGA sentence;
        // with the time included, two equal positions would still compare as different.
        if (line.rfind("$GPGGA,", 0) == 0) positions.push_back(line.substr(17, 25));
    }
    EXPECT_EQ(kinds["GPGGA"], 4);
    EXPECT_EQ(kinds["GPRMC"], 4);
    EXPECT_EQ(kinds["GPGSA"], 4);
    for (std::size_t i = 1; i < positions.size(); ++i)
        EXPECT_NE(positions[i], positions[i - 1]) << "the fix stood still";
    EXPECT_TRUE(debugShows("btd: COM9: connected to 00:12:ab:34:cd:56 on channel 1"));
}

TEST_F(HostPortsTest, EchoOf64KiBComesBackWholeAndInOrder) {
    ASSERT_NE(registerPort(6, adapter, 2), nullptr);
    TerminalClient client(devFolder() / "COM6");
    // As 131 is odd, each block of 256 bytes holds every value once, and i / 256 shifts each block
    // by one: byte 0 is 0, byte 1 is 131, byte 256 is 1. A lost or swapped block therefore shows.
    std::string data(64 * 1024, '\0');
    // Every byte value, control characters of the line discipline included, in no repeating
    // pattern.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char((i * 131 + i / 256) & 0xFF);
    // Writing runs beside reading because the terminal buffers far less than 64 KiB: a single
    // thread could block in write while the echo waits for a reader.
    std::thread writer([&] { client.write(data); });
    const std::string back = client.read(data.size(), 10s);
    // Joined before any assertion, since a failing ASSERT returns at once and destroying a thread
    // that is still joinable ends the program.
    writer.join();
    // Equal sizes come first because the search for the first difference walks data for as long as
    // back lasts.
    ASSERT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data) << "first difference at byte "
                              << std::mismatch(back.begin(), back.end(), data.begin()).first - back.begin();
}

TEST_F(HostPortsTest, TerminalHangsUpWhenTheDeviceCannotBeReachedAndReconnectsAfter) {
    struct Case {
        const char* what;
        std::function<void(json&)> breakIt, mendIt;
        const char* refusal;
    } cases[] = {
        {"out of range", [](json& w) { w["devices"][2]["inRange"] = false; },
         [](json& w) { w["devices"][2]["inRange"] = true; },
         "btd: COM6: connection refused: the device 00:0b:0d:4e:7f:10 is out of range"},
        {"radio off", [](json& w) { w["radio"]["mode"] = "off"; },
         [](json& w) { w["radio"]["mode"] = "connectable"; },
         "btd: COM6: connection refused: the radio is off"},
    };
    ASSERT_NE(registerPort(6, adapter, 2), nullptr);
    for (const auto& c : cases) {
        {
            TerminalClient client(devFolder() / "COM6");
            client.write("before");
            // The echo shows that the link is up before the world takes the device away.
            ASSERT_EQ(client.read(6), "before") << c.what;
            c.breakIt(world_);
            applyWorld();
            EXPECT_TRUE(client.hangsUpWithin(2s)) << c.what;
            EXPECT_TRUE(debugShows(
                "btd: COM6: the link to 00:0b:0d:4e:7f:10 ended; the terminal hangs up"))
                << c.what;
        }
        EXPECT_TRUE(linksDropTo(0)) << c.what;
        {
            // While the device cannot be reached an open is hung up at once, with the reason.
            TerminalClient client(devFolder() / "COM6");
            EXPECT_TRUE(client.hangsUpWithin(2s)) << c.what;
            EXPECT_TRUE(debugShows(c.refusal)) << c.what;
        }
        c.mendIt(world_);
        applyWorld();
        TerminalClient client(devFolder() / "COM6");
        client.write("after");
        EXPECT_EQ(client.read(5), "after") << c.what;
    }
}

TEST_F(HostPortsTest, ClosingTheTerminalReleasesTheLinkAndTheNextOpenConnectsAgain) {
    ASSERT_NE(registerPort(4, scanner, 1), nullptr);
    // The PIN may come after the registration, because the driver connects only when a program
    // opens the terminal.
    holdPin(scanner, "1234");
    for (int open = 0; open < 3; ++open) {
        {
            // The second line comes too, but this program never reads it.
            TerminalClient client(devFolder() / "COM4");
            // Every open starts with the first barcode again, which shows a new connection and not
            // the rest of the old one.
            EXPECT_EQ(client.readLine(), "4006381333931\r\n") << "open " << open;
            EXPECT_EQ(standingLinks(), 1u);
            // Leaves time for the second line to arrive, so the close happens with unread bytes in
            // the terminal.
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(linksDropTo(0)) << "open " << open;
    }
}

TEST_F(HostPortsTest, PortMovedToAnotherNameIsGoneAndTheNewOneWorks) {
    HANDLE com8 = registerPort(8, adapter, 2);
    ASSERT_NE(com8, nullptr);
    TerminalClient old(devFolder() / "COM8");
    old.write("x");
    ASSERT_EQ(old.read(1), "x");
    // The change of port: the old port first, then the new one.
    DeregisterDevice(com8);
    ASSERT_NE(registerPort(7, adapter, 2), nullptr);
    EXPECT_TRUE(old.hangsUpWithin(2s));
    EXPECT_FALSE(fs::exists(fs::symlink_status(devFolder() / "COM8")));
    TerminalClient moved(devFolder() / "COM7");
    moved.write("moved");
    EXPECT_EQ(moved.read(5), "moved");
}

TEST_F(HostPortsTest, TwoPortsOfOneDeviceCarryTheirOwnStreams) {
    holdPin(scanner, "1234");
    ASSERT_NE(registerPort(2, scanner, 1), nullptr);
    ASSERT_NE(registerPort(4, scanner, 2), nullptr);
    TerminalClient scans(devFolder() / "COM2");
    TerminalClient setup(devFolder() / "COM4");
    setup.write("SET BEEP OFF\r\n");
    EXPECT_EQ(scans.readLine(), "4006381333931\r\n");
    EXPECT_EQ(setup.read(14), "SET BEEP OFF\r\n");
    EXPECT_EQ(scans.readLine(), "9780201379624\r\n");
    // Nothing of one stream reaches the other.
    EXPECT_EQ(scans.read(1, 200ms), "");
    EXPECT_EQ(setup.read(1, 200ms), "");
    EXPECT_EQ(standingLinks(), 2u);
}

// The devices of the factory image's world: the GPS receiver speaks NMEA, the scanner sends
// barcodes, the serial adapter echoes.
TEST(FactoryWorldPorts, GpsScannerAndAdapterSpeakAsTheirKindDoes) {
    ::setenv("PELMORA_BT_TIME_SCALE", "0.02", 1);
    TempHandheld device(TempHandheld::Power::on, TempHandheld::Image::withoutSystem);
    auto& pins = device.handheld().get<BluetoothStack>().pins();
    for (auto [address, pin] : {std::pair{gps, "0000"}, {scanner, "1234"}, {adapter, "1111"}}) {
        emu::bluetooth::HeldPin held;
        held.length = 4;
        std::memcpy(held.bytes.data(), pin, 4);
        pins.set(address, held);
    }
    for (auto [index, address] : {std::pair{9u, gps}, {8u, scanner}, {7u, adapter}}) {
        PORTEMUPortParams record;
        std::memset(&record, 0, sizeof record);
        record.device = address;  // channel 0: the serial port service SDP gives
        ASSERT_NE(RegisterDevice(u"COM", index, u"btd.dll", reinterpret_cast<DWORD_PTR>(&record)), nullptr);
    }
    device.handheld().get<emu::devices::DeviceManager>().activeDevices();
    const fs::path dev = device.handheld().root().folder() / "dev";
    TerminalClient receiver(dev / "COM9");
    for (int i = 0; i < 3; ++i) {
        const std::string line = receiver.readLine();
        EXPECT_TRUE(validSentence(line)) << line;
    }
    TerminalClient scans(dev / "COM8");
    const std::string barcode = scans.readLine();
    // The barcodes belong to the factory image, so only their form is checked: 13 digits and a
    // line end.
    EXPECT_TRUE(std::regex_match(barcode, std::regex(R"(\d{13}\r\n)"))) << barcode;
    TerminalClient adapterPort(dev / "COM7");
    adapterPort.write("AT\r");
    // The CR must come back as a CR: a terminal left in its usual mode would turn it into a line
    // feed.
    EXPECT_EQ(adapterPort.read(3), "AT\r");
}

TEST_F(HostPortsTest, ConnectionsTheDeviceOrTheStackRefuseAreNamedInTheDebugOutput) {
    // The cases run in order on one handheld and build on each other: COM2 leaves a wrong PIN
    // behind, COM8 connects by its link key all the same, COM5 takes that key away and is refused,
    // and COM4 then succeeds with the right PIN. Moving one changes what the next proves.
    struct Case {
        DWORD index;
        BT_ADDR device;
        int channel;
        std::function<void(HostPortsTest&)> prepare;
        const char* line;  // empty: it connects
    } cases[] = {
        {0, scanner, 1, nullptr,
         "btd: COM0: connection refused: the device 00:80:98:25:a1:b2 needs a PIN: it is not "
         "paired and the stack holds no PIN that it takes"},
        {2, scanner, 1, [](HostPortsTest& t) { t.holdPin(scanner, "4321"); },
         "btd: COM2: connection refused: the device 00:80:98:25:a1:b2 needs a PIN: it is not "
         "paired and the stack holds no PIN that it takes"},
        // Paired before: the link key stands in for the PIN the stack does not hold.
        {8, scanner, 1,
         [](HostPortsTest& t) {
             t.world_["radio"]["linkKeys"] = json::array({"00:80:98:25:a1:b2"});
             t.applyWorld();
         },
         ""},
        // Every index but COM1 and COM3 (the built-in drivers') is taken: COM5 serves twice.
        {5, scanner, 1,
         [](HostPortsTest& t) { t.handheld().get<BluetoothStack>().revokeLinkKey(scanner); },
         "btd: COM5: connection refused: the device 00:80:98:25:a1:b2 needs a PIN: it is not "
         "paired and the stack holds no PIN that it takes"},
        {4, scanner, 1, [](HostPortsTest& t) { t.holdPin(scanner, "1234"); }, ""},
        {9, adapter, 9, nullptr,
         "btd: COM9: connection refused: the device 00:0b:0d:4e:7f:10 has no service on RFCOMM "
         "channel 9"},
        {5, 0x001122334455ull, 1, nullptr,
         "btd: COM5: connection refused: no device has the address 00:11:22:33:44:55"},
        // Channel 0: the serial port service SDP gives, not the first service.
        {6, adapter, 0, nullptr, ""},
        {7, gps, 0,
         [](HostPortsTest& t) {
             // This is the receiver's sole service, so without its serial port class a port on
             // channel 0 has nothing to find.
             t.remote(gps)["services"][0]["classes"] = json::array({"0x1103"});
             t.applyWorld();
         },
         "btd: COM7: connection refused: SDP finds no serial port service on the device "
         "00:12:ab:34:cd:56"},
    };
    for (const auto& c : cases) {
        // Must run before the terminal is opened, as that is when the driver connects. An empty
        // function is skipped, since calling it would throw.
        if (c.prepare) c.prepare(*this);
        const std::string name = "COM" + std::to_string(c.index);
        HANDLE port = registerPort(c.index, c.device, c.channel);
        // Registration succeeds even for a port whose connection will be refused; the refusal
        // comes when the terminal is opened.
        ASSERT_NE(port, nullptr) << name;
        TerminalClient client(devFolder() / name);
        if (*c.line) {
            EXPECT_TRUE(client.hangsUpWithin(2s)) << name;
            EXPECT_TRUE(debugShows(c.line)) << name;
        } else {
            EXPECT_FALSE(client.hangsUpWithin(300ms)) << name;
            // The one case with channel 0 that connects is the adapter, whose serial port service
            // is on channel 2.
            EXPECT_TRUE(debugShows("btd: " + name + ": connected to " +
                                   emu::bluetooth::formatColonAddress(c.device) + " on channel " +
                                   (c.channel ? std::to_string(c.channel) : "2")))
                << name;
        }
        // Frees the name, which a later case needs: COM5 is registered twice.
        DeregisterDevice(port);
    }
    // No PIN reached the debug output.
    for (const auto& line : emu::kernel::debugOutput().lines())
        EXPECT_EQ(line.find("1234"), std::string::npos);
}

// A port that connects with the PIN the device takes pairs it, as a stack does: the link key
// stands in for the PIN from then on.
TEST_F(HostPortsTest, APinThatAuthenticatesAPortMakesALinkKey) {
    auto& stack = handheld().get<BluetoothStack>();
    holdPin(scanner, "1234");
    // Without this the later check could pass on a key that was there from the start.
    ASSERT_FALSE(stack.hasLinkKey(scanner));
    HANDLE first = registerPort(4, scanner, 1);
    ASSERT_NE(first, nullptr);
    {
        TerminalClient client(devFolder() / "COM4");
        // A refused port hangs up at once, so a terminal still open after 300 ms stands for a
        // connection made.
        EXPECT_FALSE(client.hangsUpWithin(300ms));
    }
    EXPECT_TRUE(stack.hasLinkKey(scanner));
    DeregisterDevice(first);
    // With the PIN gone, only the link key can let the second port in.
    ASSERT_TRUE(stack.pins().remove(scanner));
    HANDLE second = registerPort(5, scanner, 1);
    ASSERT_NE(second, nullptr);
    TerminalClient client(devFolder() / "COM5");
    EXPECT_FALSE(client.hangsUpWithin(300ms)) << "the link key is enough without the PIN";
    DeregisterDevice(second);
}

}  // namespace
}  // namespace pelmora::testing
