// A route a GPS receiver plays: the points of a GPX file (track, route or waypoints, in that
// order of preference), each with its time and fix as the file gives them.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::emu::bluetooth::link {

// A GPX file that cannot be played; the message names what is wrong ("point 3 has no lon").
class TrackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fix a point reports, as GPX names it ("none", "2d", "3d", "dgps", "pps").
enum class FixKind { none, twoD, threeD, dgps, pps };

struct TrackPoint {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> elevationMetres;
    std::optional<std::chrono::system_clock::time_point> time;
    FixKind fix = FixKind::threeD;  // a point without <fix> has a 3-D fix
};

struct GpsTrack {
    std::string fileName;  // as world.json names it
    std::string bytes;     // the file as read, written back beside a saved world
    std::vector<TrackPoint> points;

    // Seconds from the first point to point `index`: the points' own times (from 1970 to
    // 2199), or one second apart when the file gives none.
    double offsetSeconds(std::size_t index) const;
    // Seconds the whole track lasts before it starts again (at least one second).
    double loopSeconds() const;
};

// The largest GPX file a world may name, and the longest track it may play: a route, not a
// receiver's log of years, whose rounds the clocks could not count.
inline constexpr std::size_t largestTrackBytes = 16u << 20;
inline constexpr double longestTrackSeconds = 30 * 86400.0;

// Throws TrackError for text that is not GPX, has no points, or a point out of range; times
// must not go backwards.
GpsTrack parseGpx(std::string fileName, std::string bytes);

// A name world.json may give: "NAME.gpx" beside it, never a path that leads elsewhere nor a
// hidden file. The suffix lets a snapshot of the root know its tracks without reading the world.
bool isTrackFileName(std::string_view name);

// Reads `name` from `folder`: a regular file of at most largestTrackBytes. Throws TrackError.
GpsTrack loadGpx(const std::filesystem::path& folder, const std::string& name);

// Great-circle distance in metres and initial true course in degrees from one point to another.
double distanceMetres(const TrackPoint& from, const TrackPoint& to);
double courseDegrees(const TrackPoint& from, const TrackPoint& to);

}  // namespace pelmora::emu::bluetooth::link
