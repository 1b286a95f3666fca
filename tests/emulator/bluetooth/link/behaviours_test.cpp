// What the remote services do on a link: echo, lines, a TCP bridge, a GPS receiver, and the
// fields of world.json that choose and set them up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "emulator/bluetooth/link/behaviour_catalogue.h"
#include "emulator/bluetooth/world.h"
#include "emulator/bluetooth/link/echo_behaviour.h"
#include "emulator/bluetooth/link/lines_behaviour.h"
#include "emulator/bluetooth/link/nmea_behaviour.h"
#include "emulator/bluetooth/link/rfcomm_connection.h"
#include "emulator/bluetooth/link/tcp_behaviour.h"

namespace {

using namespace pelmora::emu::bluetooth::link;
using namespace std::chrono_literals;
using nlohmann::json;

// Reads from a non-blocking descriptor until `size` bytes came, the other side ended, or a
// few seconds passed.
std::string readSome(int fd, std::size_t size) {
    // The result may be shorter than asked when the link ends or the time runs out, so callers
    // must compare what they get. Polling in steps of 100 ms lets the deadline be checked while
    // nothing arrives.
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        char buffer[8192];
        // Never asks for more than is still wanted, so later bytes stay queued for the next call.
        // The lines test needs this to read the greeting and the answers separately.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, size - got.size()), 0);
        if (n <= 0) break;
        got.append(buffer, std::size_t(n));
    }
    return got;
}

// Waits for the orderly end of the stream, which recv reports as 0. Bytes that arrive before it
// are read and thrown away, so expected data must be read first.
bool endsWithin(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        char byte;
        if (::recv(fd, &byte, 1, 0) == 0) return true;
    }
    return false;
}

void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A send may take part of the bytes; the rest is tried again once poll reports room.
        // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the test
        // program.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(std::size_t(n));
        } else {
            pollfd entry{fd, POLLOUT, 0};
            ASSERT_GE(::poll(&entry, 1, 1000), 0);
        }
    }
}

TEST(BehaviourCatalogueTest, FieldsThatAreWrongAreNamed) {
    struct Case {
        const char* service;
        const char* message;  // empty: the service is fine
    } cases[] = {
        {R"({"behaviour": "echo"})", ""},
        {R"({})", ""},
        {R"({"behaviour": "nmea", "fix": {"latitude": -33.9, "longitude": 151.2, "speedKnots": 0}})", ""},
        {R"({"behaviour": "lines", "lines": ["a"], "answers": {"PING": "PONG", "V?": ["1", "2"]}})", ""},
        {R"({"behaviour": "tcp", "tcpPort": 65535})", ""},
        {R"({"behaviour": "morse"})", "behaviour must be one of echo, nmea, lines, tcp"},
        {R"({"behaviour": 3})", "behaviour must be one of echo, nmea, lines, tcp"},
        {R"({"behaviour": "tcp"})", "tcpPort must be a TCP port number from 1 to 65535"},
        {R"({"behaviour": "tcp", "tcpPort": 0})", "tcpPort must be a TCP port number from 1 to 65535"},
        {R"({"behaviour": "tcp", "tcpPort": 65536})", "tcpPort must be a TCP port number from 1 to 65535"},
        {R"({"behaviour": "tcp", "tcpPort": "8000"})", "tcpPort must be a TCP port number from 1 to 65535"},
        {R"({"behaviour": "lines", "lines": "a"})", "lines must be a list of texts"},
        {R"({"behaviour": "lines", "lines": ["a", 1]})", "lines must be text or a list of texts"},
        {R"({"behaviour": "lines", "answers": ["PING"]})", "answers must be an object of request: answer"},
        {R"({"behaviour": "lines", "answers": {"PING": 1}})", "answers.PING must be text or a list of texts"},
        {R"({"behaviour": "lines", "answers": {"A\rB": "x"}})", "answers: a request must be one line of text"},
        {R"({"behaviour": "nmea", "fix": [1, 2]})", "fix must be an object"},
        {R"({"behaviour": "nmea", "fix": {"latitude": 95}})", "fix.latitude must be a number from -89.9 to 89.9"},
        {R"({"behaviour": "nmea", "fix": {"speedKnots": "fast"}})", "fix.speedKnots must be a number from 0 to 1000"},
    };
    // Messages are compared whole, so rewording one in the catalogue breaks its case here. A
    // service with no behaviour at all is accepted.
    for (const auto& c : cases) {
        const json service = json::parse(c.service);
        if (!*c.message) {
            EXPECT_NO_THROW(checkBehaviour(service)) << c.service;
            continue;
        }
        try {
            checkBehaviour(service);
            ADD_FAILURE() << c.service << " was taken";
        } catch (const BehaviourError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.service;
        }
    }
}

TEST(BehaviourCatalogueTest, AWorldWithAServiceThatCannotRunDoesNotLoad) {
    // The first service is valid and the second has port 0, so the message must carry the path to
    // the second, devices[0].services[1], in front of the field's own text.
    const json world = json::parse(R"({"devices": [{"address": "00:12:ab:34:cd:56",
        "services": [{"classes": ["0x1101"], "rfcommChannel": 1},
                     {"classes": ["0x1101"], "rfcommChannel": 2, "behaviour": "tcp", "tcpPort": 0}]}]})");
    try {
        pelmora::emu::bluetooth::World::fromJson(world);
        ADD_FAILURE() << "the world loaded";
    } catch (const pelmora::emu::bluetooth::WorldError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "devices[0].services[1].tcpPort must be a TCP port number from 1 to 65535");
    }
    // Its fields stay with the service when the world is written back.
    auto fine = world;
    fine["devices"][0]["services"][1]["tcpPort"] = 4001;
    const json written = pelmora::emu::bluetooth::World::fromJson(fine).toJson();
    EXPECT_EQ(written["devices"][0]["services"][1]["behaviour"], "tcp");
    EXPECT_EQ(written["devices"][0]["services"][1]["tcpPort"], 4001);
}

TEST(BehavioursTest, EchoSendsEveryByteBackInOrder) {
    RfcommConnection link(1, 1, std::make_unique<EchoBehaviour>());
    std::string data(200 * 1024, '\0');
    // Adding i / 251 shifts the pattern as it goes, so it does not repeat every 256 bytes: byte 0
    // is 0 and byte 256 is 1792 + 1, which is 1 as a char. A lost or swapped block would show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 251);
    // Writing needs its own thread. The echo comes back while data is still going out, and with
    // nobody reading it 200 KiB could fill the buffers both ways and stall the writer.
    std::thread writer([&] { sendAll(link.localEnd(), data); });
    const std::string back = readSome(link.localEnd(), data.size());
    writer.join();
    EXPECT_TRUE(back == data) << back.size() << " bytes came back";
}

TEST(BehavioursTest, LinesGreetThenAnswerTheRequestsTheyKnow) {
    RfcommConnection link(1, 1,
                          std::make_unique<LinesBehaviour>(
                              std::vector<std::string>{"READY", "v1.2"},
                              std::map<std::string, std::vector<std::string>>{
                                  {"PING", {"PONG"}}, {"STATUS?", {"OK", "battery 80%"}}}));
    // 13 bytes are "READY" and "v1.2" with two line-end characters each, 7 + 6. The greeting comes
    // before anything is sent.
    EXPECT_EQ(readSome(link.localEnd(), 13), "READY\r\nv1.2\r\n");
    // Unknown requests go unanswered; a request may come in pieces and end in \r, \n or both.
    sendAll(link.localEnd(), "HELLO\r\nPI");
    sendAll(link.localEnd(), "NG\rSTATUS?\n\nPING\r\n");
    // 29 bytes are 6 + 4 + 13 + 6. HELLO adds nothing, "PI" and "NG" join into one request, and
    // the empty line between the two \n gets no answer.
    EXPECT_EQ(readSome(link.localEnd(), 29), "PONG\r\nOK\r\nbattery 80%\r\nPONG\r\n");
}

TEST(BehavioursTest, NmeaSendsARoundAtOnceAndEndsWithItsLink) {
    GpsFix start{47.0, 8.0, 10, 0, 400, {}};
    auto link = std::make_unique<RfcommConnection>(1, 1, std::make_unique<NmeaBehaviour>(start, 10s));
    // Asks for 180 bytes, about three sentences. A shorter round would still be returned at
    // readSome's five-second limit, before the next round is due after ten.
    const std::string round = readSome(link->localEnd(), 3 * 60);
    EXPECT_EQ(round.substr(0, 7), "$GPGGA,");
    EXPECT_NE(round.find("\r\n$GPRMC,"), std::string::npos);
    EXPECT_NE(round.find("\r\n$GPGSA,"), std::string::npos);
    // Dropping the link ends the ten-second wait at once.
    const auto before = std::chrono::steady_clock::now();
    link->drop();
    link.reset();
    // Two seconds is far below the ten-second interval, so a link that sat out the wait on its way
    // down would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

class TcpListener {
public:
    // The port is left at 0, so the system picks a free one, and getsockname then tells which.
    // Tests running side by side do not collide on a fixed number.
    TcpListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
    }
    ~TcpListener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    // Blocks until a client connects. The caller owns the returned descriptor and must close it.
    int acceptOne() { return ::accept(fd_, nullptr, nullptr); }

private:
    int fd_;
    std::uint16_t port_;
};

TEST(BehavioursTest, TcpBridgesToAProgramOnLoopbackUntilItCloses) {
    TcpListener listener;
    auto behaviour = std::make_unique<TcpBehaviour>(listener.port());
    // The behaviour connects here, before there is a link. The listener's backlog completes the
    // connection without a waiting accept, so one thread can do this and then call acceptOne.
    ASSERT_EQ(behaviour->accept(), std::nullopt);
    const int program = listener.acceptOne();
    ASSERT_GE(program, 0);
    RfcommConnection link(1, 1, std::move(behaviour));

    sendAll(link.localEnd(), "to the program");
    char buffer[64];
    std::string got;
    // TCP may deliver the 14 bytes in several pieces, so they are gathered until complete.
    while (got.size() < 14) {
        const ssize_t n = ::recv(program, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got.append(buffer, std::size_t(n));
    }
    EXPECT_EQ(got, "to the program");
    ASSERT_EQ(::send(program, "to the handheld", 15, 0), 15);
    EXPECT_EQ(readSome(link.localEnd(), 15), "to the handheld");

    ::close(program);
    EXPECT_TRUE(endsWithin(link.localEnd(), 2s)) << "the link stood after the program closed";
}

TEST(BehavioursTest, TcpRefusesWhenNothingListens) {
    std::uint16_t port;
    {
        // Leaving the block closes the listener, which leaves a port number that was just free and
        // where nothing listens.
        TcpListener closedAgain;
        port = closedAgain.port();
    }
    TcpBehaviour behaviour(port);
    const auto refusal = behaviour.accept();
    ASSERT_TRUE(refusal);
    // rfind with position 0 matches at the start of the text alone. What follows the bracket is
    // left open, as the system's wording for the error may vary.
    EXPECT_EQ(refusal->rfind("nothing answers on 127.0.0.1:" + std::to_string(port) + " (", 0), 0u)
        << *refusal;
}

TEST(BehavioursTest, ABehaviourThatEndsEndsItsLink) {
    struct Brief : ServiceBehaviour {
        // Returning from serve is what ends the link. The bytes sent just before must still
        // arrive, so the test reads "bye" first and then waits for the end.
        void serve(LinkEnd& end) override { end.send("bye"); }
    };
    RfcommConnection link(1, 1, std::make_unique<Brief>());
    EXPECT_EQ(readSome(link.localEnd(), 3), "bye");
    EXPECT_TRUE(endsWithin(link.localEnd(), 2s));
}

}  // namespace
