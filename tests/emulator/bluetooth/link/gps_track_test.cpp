// GPX tracks a GPS receiver plays: what a file must hold to be played, where world.json may find
// it, and the fixes the receiver reports along it (time, speed and course from the points).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "emulator/bluetooth/link/gps_track.h"
#include "emulator/bluetooth/link/track_behaviour.h"
#include "emulator/bluetooth/world.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace pelmora::emu::bluetooth;
using namespace pelmora::emu::bluetooth::link;

// Puts body inside a <gpx> root of version 1.1, so that a case spells out just the elements it is
// about. The body goes in unescaped: it must be well-formed itself if the case is to get past the
// XML check. An empty body gives valid XML without a single point.
std::string gpx(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">" +
           body + "</gpx>\n";
}

// Three points at 10:00:00, 10:00:10 and 10:00:30 UTC. The first step goes north and the second
// east, so a course taken from the wrong step shows up. The fixes are absent, dgps and none. The
// expected offsets, loop length, speeds and courses below are worked out from these values, so a
// change here changes them too.
const std::string timedTrack = gpx(
    "<trk><trkseg>"
    "<trkpt lat=\"47.0\" lon=\"8.0\"><ele>400</ele><time>2026-05-01T10:00:00Z</time></trkpt>"
    "<trkpt lat=\"47.001\" lon=\"8.0\"><time>2026-05-01T10:00:10Z</time><fix>dgps</fix></trkpt>"
    "<trkpt lat=\"47.001\" lon=\"8.001\"><time>2026-05-01T12:00:30+02:00</time><fix>none</fix></trkpt>"
    "</trkseg></trk>");

TEST(GpsTrack, PointsKeepTheirPositionsTimesAndFixes) {
    const GpsTrack track = parseGpx("route.gpx", timedTrack);
    // An assertion that stops the test, because the lines below index the points and would read
    // past the end of a shorter list.
    ASSERT_EQ(track.points.size(), 3u);
    EXPECT_DOUBLE_EQ(track.points[1].latitude, 47.001);
    // Comparing the optional with a plain number also fails when it is empty, so this checks that
    // the elevation is there as well as its value.
    EXPECT_EQ(track.points[0].elevationMetres, 400.0);
    EXPECT_FALSE(track.points[1].elevationMetres.has_value());
    EXPECT_EQ(track.points[0].fix, FixKind::threeD) << "a point without <fix> has a 3-D fix";
    EXPECT_EQ(track.points[1].fix, FixKind::dgps);
    // The offset "+02:00" puts 12:00:30 at 10:00:30 UTC.
    EXPECT_DOUBLE_EQ(track.offsetSeconds(2), 30.0);
    // The last point lies 30 s after the first and the step to it took 20 s, so one round lasts 30
    // + 20 = 50 s.
    EXPECT_DOUBLE_EQ(track.loopSeconds(), 50.0) << "the last point is held as long as the step to it";

    // A route is played when there is no track, waypoints when there is neither; untimed points
    // are one second apart.
    const GpsTrack route = parseGpx("r.gpx", gpx("<wpt lat=\"1\" lon=\"1\"/><rte><rtept lat=\"2\" lon=\"2\"/>"
                                                 "<rtept lat=\"3\" lon=\"3\"/></rte>"));
    // The waypoint stands first in the file, yet it must be neither played nor mixed in: two
    // points, beginning at latitude 2, can come from the route alone.
    ASSERT_EQ(route.points.size(), 2u);
    EXPECT_DOUBLE_EQ(route.points[0].latitude, 2.0);
    EXPECT_DOUBLE_EQ(route.offsetSeconds(1), 1.0);
}

TEST(GpsTrack, AFileThatCannotBePlayedIsRefusedSayingWhy) {
    const struct {
        const char* what;
        // Owns its text, because gpx() returns a temporary that a plain pointer would outlive.
        std::string text;
        // A part of the message, not the whole of it: "point 1 has no lat" also matches the longer
        // text that goes on with the range.
        const char* error;
    } cases[] = {
        {"empty", "", "it is not XML"},
        {"not XML", "lat,lon\n47,8\n", "it is not XML"},
        {"another document", "<kml><trkpt lat=\"1\" lon=\"1\"/></kml>", "its root element is <kml>, not <gpx>"},
        {"no points", gpx("<trk><name>empty</name></trk>"), "it has no track, route or waypoint points"},
        {"a point without lon", gpx("<wpt lat=\"1\"/>"), "point 1 has no lon from -180 to 180"},
        {"a latitude past the pole", gpx("<wpt lat=\"90.5\" lon=\"1\"/>"), "point 1 has no lat from -90 to 90"},
        {"a latitude that is no number", gpx("<wpt lat=\"north\" lon=\"1\"/>"), "point 1 has no lat"},
        {"a bad time", gpx("<wpt lat=\"1\" lon=\"1\"><time>yesterday</time></wpt>"), "<time> \"yesterday\" is not a time"},
        {"a time past what the clock counts",
         gpx("<wpt lat=\"1\" lon=\"1\"><time>7427-05-01T09:30:03Z</time></wpt>"), "is not a time"},
        {"a track of years",
         gpx("<wpt lat=\"1\" lon=\"1\"><time>2026-05-01T10:00:00Z</time></wpt>"
             "<wpt lat=\"1\" lon=\"1\"><time>2027-05-01T10:00:00Z</time></wpt>"),
         "it lasts longer than 30 days"},
        {"a bad fix", gpx("<wpt lat=\"1\" lon=\"1\"><fix>4d</fix></wpt>"), "<fix> must be none, 2d, 3d, dgps or pps"},
        {"time running backwards",
         gpx("<wpt lat=\"1\" lon=\"1\"><time>2026-05-01T10:00:05Z</time></wpt>"
             "<wpt lat=\"1\" lon=\"1\"><time>2026-05-01T10:00:00Z</time></wpt>"),
         "point 2 is earlier than the one before it"},
        {"times on some points only",
         gpx("<wpt lat=\"1\" lon=\"1\"><time>2026-05-01T10:00:05Z</time></wpt><wpt lat=\"1\" lon=\"1\"/>"),
         "point 2 has no <time>"},
        {"entities that would grow without bound",
         "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
         "<gpx><wpt lat=\"1\" lon=\"1\"><name>&b;</name></wpt></gpx>",
         "it declares a document type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parseGpx("route.gpx", c.text);
            // Does not stop the loop, so one file wrongly accepted still lets the later cases run.
            ADD_FAILURE() << "accepted";
        } catch (const TrackError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.error));
        }
    }
}

TEST(GpsTrack, FixesCarryTheStepsSpeedAndCourseAndTimeGoesOnAcrossRounds) {
    const GpsTrack track = parseGpx("route.gpx", timedTrack);
    // The track's own first time serves as the start of play, so the fixes come out at the
    // recorded times. Reading it without a check is allowed because timedTrack gives its points a
    // <time>.
    const auto start = *track.points.front().time;
    // 0.001 degrees of latitude north in 10 s: about 111.2 m, 21.6 knots, course 0.
    const GpsFix first = trackFix(track, 0, 0, start);
    // 111.19 m in 10 s is 11.119 m/s, and times 3600 / 1852 that is 21.61 knots. The tolerance of
    // 0.05 knots allows about 0.26 m of difference in the length of the step, enough for a
    // slightly different earth radius.
    EXPECT_NEAR(first.speedKnots, 111.19 / 10 * 3600 / 1852, 0.05);
    EXPECT_NEAR(first.courseDegrees, 0.0, 0.01);
    // The point has no <fix> and so counts as 3-D, which the sentences express as quality 1 and
    // mode 3.
    EXPECT_EQ(first.quality, 1);
    EXPECT_EQ(first.mode, 3);
    // East along the parallel from the second point; it reports its differential fix.
    const GpsFix second = trackFix(track, 1, 0, start);
    // The direct bearing between two points on a parallel is not exactly 90: over 0.001 degrees at
    // latitude 47 it is off by about 0.0004, well inside the tolerance.
    EXPECT_NEAR(second.courseDegrees, 90.0, 0.01);
    EXPECT_EQ(second.quality, 2);
    // The last keeps the step to it; without a fix the receiver says so.
    const GpsFix last = trackFix(track, 2, 0, start);
    EXPECT_NEAR(last.courseDegrees, 90.0, 0.01);
    EXPECT_EQ(last.quality, 0);
    EXPECT_EQ(last.mode, 1);
    // The first 24 characters run up to the point in the latitude: the UTC time of the third
    // point, V for a position that is not valid, then 47 degrees and 00 whole minutes.
    EXPECT_EQ(rmcSentence(last).substr(0, 24), "$GPRMC,100030.00,V,4700.");
    // The second round starts one loop later, never earlier.
    EXPECT_EQ(trackFix(track, 0, 1, start).time - start, std::chrono::seconds(50));
}

// Gives each test its own folder holding world.json and the track files beside it, since a track
// is named relative to the world that uses it.
class WorldTrack : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path is returned. Binary mode keeps the bytes as given, which the comparison
    // after a save needs. An existing file of that name is replaced.
    fs::path write(const std::string& name, const std::string& text) const {
        std::ofstream(folder_.path() / name, std::ios::binary) << text;
        return folder_.path() / name;
    }
    // Writes a world of one device with one service. The fields are pasted in after a comma, so
    // they must not be empty or end in a comma themselves. Errors about them are therefore
    // reported at devices[0].services[0].
    fs::path world(const std::string& serviceFields) const {
        return write("world.json", R"({"devices": [{"address": "00:12:ab:34:cd:56", "services": [
            {"classes": ["0x1101"], "rfcommChannel": 1, )" + serviceFields + "}]}]}");
    }
    pelmora::testing::TempFolder folder_;
};

TEST_F(WorldTrack, AWorldReadsItsTrackFromBesideItAndWritesItBesideWhereItIsSaved) {
    write("route.gpx", timedTrack);
    const World loaded = World::load(world(R"("behaviour": "nmea", "track": "route.gpx")"));
    ASSERT_EQ(loaded.tracks.size(), 1u);
    EXPECT_EQ(loaded.tracks.at("route.gpx")->points.size(), 3u);

    // The new folder is empty, so a route.gpx found there afterwards can only have been written by
    // save.
    fs::create_directory(folder_.path() / "elsewhere");
    loaded.save(folder_.path() / "elsewhere" / "world.json");
    std::ifstream copy(folder_.path() / "elsewhere" / "route.gpx", std::ios::binary);
    // Compared byte for byte with the source text. A file that could not be opened reads as an
    // empty string and fails here too.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), timedTrack);
    EXPECT_EQ(World::load(folder_.path() / "elsewhere" / "world.json").tracks.size(), 1u);
}

TEST_F(WorldTrack, ATrackThatCannotBeReadStopsTheWorldNamingTheFileAndTheField) {
    // The rows for another behaviour and for a fix as well also name this file. It is not GPX, so
    // the messages they expect show that the fields are checked before the track is read.
    write("notes.gpx", "just notes");
    write("empty.gpx", gpx(""));
    ::mkfifo((folder_.path() / "pipe.gpx").c_str(), 0600);
    const struct {
        const char* what;
        std::string fields;
        // Built at run time, because some of the messages contain the path of the test's folder.
        std::string error;
    } cases[] = {
        {"a file that is missing", R"("behaviour": "nmea", "track": "gone.gpx")",
         "devices[0].services[0].track: " + (folder_.path() / "gone.gpx").string() + " cannot be read"},
        {"a file that is not GPX", R"("behaviour": "nmea", "track": "notes.gpx")",
         (folder_.path() / "notes.gpx").string() + " is not a GPX track: it is not XML"},
        {"a file without points", R"("behaviour": "nmea", "track": "empty.gpx")", "it has no track, route or waypoint points"},
        {"a FIFO, which would wait for ever", R"("behaviour": "nmea", "track": "pipe.gpx")", "is not a regular file"},
        {"a path that leads elsewhere", R"("behaviour": "nmea", "track": "../route.gpx")",
         "track must be the name of a .gpx file beside world.json"},
        {"a folder below", R"("behaviour": "nmea", "track": "tracks/route.gpx")", "track must be the name of a .gpx file"},
        {"another kind of file", R"("behaviour": "nmea", "track": "route.txt")", "track must be the name of a .gpx file"},
        {"a hidden file", R"("behaviour": "nmea", "track": ".gpx")", "track must be the name of a .gpx file"},
        {"another behaviour", R"("behaviour": "echo", "track": "notes.gpx")", "track is for the behaviour nmea only"},
        {"a fix as well", R"("behaviour": "nmea", "track": "notes.gpx", "fix": {})", "track and fix cannot both be given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Each case overwrites world.json, while the track files written above stay as they
            // are.
            World::load(world(c.fields));
            ADD_FAILURE() << "loaded";
        } catch (const WorldError& error) {
            // The message must begin with the path of the world and the place of the service in
            // it. The case then supplies the part that tells its own reason.
            EXPECT_THAT(error.what(), ::testing::StartsWith((folder_.path() / "world.json").string() + ": devices[0].services[0]"));
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.error));
        }
    }
}

}  // namespace
