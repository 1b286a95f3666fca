/*
 * Turns a GPX file into a GpsTrack, or throws TrackError with the reason. loadGpx vets the name,
 * reads the whole file and passes its bytes to parseGpx, where expat calls back into one GpxReader
 * that gathers the points by kind. A fault found in a callback is noted in the reader and thrown
 * after XML_Parse returns, so TrackError does not unwind through the C library. parseGpx then
 * picks one list and checks its times, and the timing methods of GpsTrack lean on those checks.
 * The distance and course functions treat the earth as a sphere and share no state with the rest.
 */
#include "gps_track.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace pelmora::emu::bluetooth::link {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double earthRadiusMetres = 6371000.0;
constexpr std::size_t mostPoints = 1000000;

double radians(double degrees) { return degrees * pi / 180; }

// The whole text must be one finite number: "12.5 " passes, while "12.5m" fails the last check.
// errno is cleared first because strtod sets it on a range error but leaves an old value standing
// otherwise.
std::optional<double> numberIn(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || !std::isfinite(value)) return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (*end != 0) return std::nullopt;
    return value;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Without this return, text of blanks alone would reach substr with npos as its start, which
    // throws.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Gives -1 for a character that is missing or not a digit, so callers test for a negative value.
// The bounds check lets timeIn ask beyond the end of a cut-off offset such as "+02".
int digits(const std::string& text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "2024-05-01T10:00:00Z", with fractions of a second and a "+hh:mm" offset as XML allows.
std::optional<std::chrono::system_clock::time_point> timeIn(const std::string& text) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    std::tm parts{};
    // The years the receiver's clock can carry a track through, with room for its rounds.
    const int year = digits(text, 0, 4);
    if (year < 1970 || year > 2199) return std::nullopt;
    parts.tm_year = year - 1900;
    // tm_mon counts from 0: "05" gives 4, "00" gives -1 and non-digits give -2, so the last two
    // fail the range check below.
    parts.tm_mon = digits(text, 5, 2) - 1;
    parts.tm_mday = digits(text, 8, 2);
    parts.tm_hour = digits(text, 11, 2);
    parts.tm_min = digits(text, 14, 2);
    parts.tm_sec = digits(text, 17, 2);
    if (parts.tm_mon < 0 || parts.tm_mon > 11 ||
        parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour < 0 || parts.tm_hour > 23 ||
        parts.tm_min < 0 || parts.tm_min > 59 || parts.tm_sec < 0 || parts.tm_sec > 60)
        return std::nullopt;
    std::size_t at = 19;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // A dot must have at least one digit after it.
        if (at == start) return std::nullopt;
        fraction = std::strtod(("0." + text.substr(start, at - start)).c_str(), nullptr);
    }
    // Text that ends without "Z" or an offset keeps 0 here and is read as UTC.
    long offsetSeconds = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        // With the sign at 19, "+05:30" has its hours at 20, the colon at 22 and its minutes at
        // 23, and the six characters move `at` to 25. The length is tested before the colon is
        // read.
        const int hours = digits(text, at + 1, 2), minutes = digits(text, at + 4, 2);
        if (hours < 0 || minutes < 0 || at + 3 >= text.size() || text[at + 3] != ':') return std::nullopt;
        offsetSeconds = (text[at] == '+' ? 1 : -1) * (hours * 3600L + minutes * 60L);
        at += 6;
    }
    // Anything left over after the zone makes the whole text invalid.
    if (at != text.size()) return std::nullopt;
    // timegm reads the parts as UTC, so the offset is taken away to get the real moment:
    // 10:00:00+02:00 becomes 08:00:00 UTC.
    const std::time_t seconds = timegm(&parts) - offsetSeconds;
    return std::chrono::system_clock::from_time_t(seconds) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::duration<double>(fraction));
}

std::optional<FixKind> fixIn(const std::string& text) {
    if (text == "none") return FixKind::none;
    if (text == "2d") return FixKind::twoD;
    if (text == "3d") return FixKind::threeD;
    if (text == "dgps") return FixKind::dgps;
    if (text == "pps") return FixKind::pps;
    return std::nullopt;
}

// The element's own name, without the namespace expat puts before it.
std::string localName(const XML_Char* name) {
    const char* space = std::strrchr(name, ' ');
    return space ? space + 1 : name;
}

// Collects the points of a GPX document as expat reports its elements.
class GpxReader {
public:
    std::vector<TrackPoint> trackPoints, routePoints, wayPoints;
    std::string error;
    bool sawRoot = false;

    void start(const std::string& name, const XML_Char** attributes) {
        if (!sawRoot) {
            // The root returns before depth_ grows, so its children stand at depth 1 and its own
            // end arrives at depth 0, where end() ignores it.
            sawRoot = true;
            if (name != "gpx") fail("its root element is <" + name + ">, not <gpx>");
            return;
        }
        ++depth_;
        text_.clear();
        // While a point is open, the elements in it only count towards the depth; a point nested
        // in a point is not collected.
        if (point_) return;
        if (name == "trkpt" || name == "rtept" || name == "wpt") {
            point_ = name;
            pointDepth_ = depth_;
            current_ = TrackPoint{};
            std::optional<double> latitude, longitude;
            for (int i = 0; attributes[i]; i += 2) {
                // An unprefixed attribute has no namespace, so expat gives it as plain "lat" or
                // "lon" and localName is not needed.
                if (std::strcmp(attributes[i], "lat") == 0) latitude = numberIn(trimmed(attributes[i + 1]));
                if (std::strcmp(attributes[i], "lon") == 0) longitude = numberIn(trimmed(attributes[i + 1]));
            }
            // The number runs across all three lists in document order: after two waypoints, the
            // first track point is "point 3".
            const std::string which = "point " + std::to_string(pointCount() + 1);
            if (!latitude || *latitude < -90 || *latitude > 90)
                return fail(which + " has no lat from -90 to 90");
            if (!longitude || *longitude < -180 || *longitude > 180)
                return fail(which + " has no lon from -180 to 180");
            current_.latitude = *latitude;
            current_.longitude = *longitude;
        }
    }

    void end(const std::string& name) {
        if (depth_ == 0) return;
        // Only direct children of the point count. An <ele> deeper down, say inside <extensions>,
        // has a greater depth and is passed over.
        if (point_ && depth_ == pointDepth_ + 1) {
            const std::string value = trimmed(text_);
            const std::string which = "point " + std::to_string(pointCount() + 1);
            if (name == "ele") {
                current_.elevationMetres = numberIn(value);
                if (!current_.elevationMetres) fail(which + ": <ele> is not a number");
            } else if (name == "time") {
                current_.time = timeIn(value);
                if (!current_.time) fail(which + ": <time> \"" + value.substr(0, 40) + "\" is not a time");
            } else if (name == "fix") {
                const auto fix = fixIn(value);
                if (!fix) fail(which + ": <fix> must be none, 2d, 3d, dgps or pps");
                else current_.fix = *fix;
            }
        }
        if (point_ && depth_ == pointDepth_) {
            auto& list = *point_ == "trkpt" ? trackPoints : *point_ == "rtept" ? routePoints : wayPoints;
            // Tested before the point is added, so exactly 1000000 points are accepted and the
            // next one fails.
            if (pointCount() >= mostPoints) fail("it has more than a million points");
            else list.push_back(current_);
            point_.reset();
        }
        --depth_;
        // Cleared at each start and end, so a child's value holds no text from the elements around
        // it.
        text_.clear();
    }

    void characters(const XML_Char* data, int length) {
        // expat may deliver one text in several pieces, hence the append. The limit is tested
        // before a piece is added, so the last piece can carry the text beyond 256 characters.
        if (point_ && text_.size() < 256) text_.append(data, std::size_t(length));
    }

    // Keeps the first reason, since expat may still make a few callbacks after a stop. Callers
    // need not undo anything: parseGpx throws the whole reader away once `error` is set.
    void fail(std::string why) {
        if (error.empty()) error = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }

    // Borrowed from parseGpx, which owns and frees it. It must be set before parsing starts
    // because fail() stops the parser through it.
    XML_Parser parser = nullptr;

private:
    std::size_t pointCount() const { return trackPoints.size() + routePoints.size() + wayPoints.size(); }

    int depth_ = 0;
    // Has a meaning only while point_ is set; point_ keeps the element's name so that end() can
    // choose the list.
    int pointDepth_ = 0;
    std::optional<std::string> point_;
    TrackPoint current_;
    std::string text_;
};

}  // namespace

double GpsTrack::offsetSeconds(std::size_t index) const {
    // Looking at the first point is enough: parseGpx lets either every point have a time or none,
    // so the dereferences below hold.
    if (points.empty() || !points.front().time) return double(index);
    return std::chrono::duration<double>(*points[index].time - *points.front().time).count();
}

double GpsTrack::loopSeconds() const {
    if (points.empty()) return 1;
    // The last point is held for as long as the step before it took, one second at least.
    const double last = offsetSeconds(points.size() - 1);
    // Points at 0, 10 and 25 s give a last step of 15 and a loop of 40 s. A single point, or a
    // last step of 0, is held for 1 s.
    const double step = points.size() > 1 ? last - offsetSeconds(points.size() - 2) : 1;
    return last + std::max(1.0, step);
}

GpsTrack parseGpx(std::string fileName, std::string bytes) {
    // The parser is freed on every way out, including the throws below. The space given as
    // separator is what localName looks for.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, ' '), &XML_ParserFree);
    if (!parser) throw TrackError("out of memory");
    GpxReader reader;
    reader.parser = parser.get();
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<GpxReader*>(data)->start(localName(name), attributes);
        },
        [](void* data, const XML_Char* name) { static_cast<GpxReader*>(data)->end(localName(name)); });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        static_cast<GpxReader*>(data)->characters(text, length);
    });
    // A document type could declare entities that grow without bound; GPX needs none.
    XML_SetStartDoctypeDeclHandler(parser.get(), [](void* data, const XML_Char*, const XML_Char*,
                                                    const XML_Char*, int) {
        static_cast<GpxReader*>(data)->fail("it declares a document type, which GPX has none of");
    });
    // The document goes in as one final piece, so one that breaks off is an error. loadGpx passes
    // at most 16 MiB, which fits the int.
    const auto status = XML_Parse(parser.get(), bytes.data(), int(bytes.size()), XML_TRUE);
    // Comes before the status, because a stopped parser also reports an error and its general
    // "aborted" text would hide the real reason.
    if (!reader.error.empty()) throw TrackError(reader.error);
    if (status != XML_STATUS_OK)
        throw TrackError(std::string("it is not XML (") + XML_ErrorString(XML_GetErrorCode(parser.get())) +
                         " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")");
    if (!reader.sawRoot) throw TrackError("it is empty");

    GpsTrack track;
    track.fileName = std::move(fileName);
    track.bytes = std::move(bytes);
    // Only one kind is played; points of the other kinds are dropped, though they counted towards
    // the limit.
    track.points = !reader.trackPoints.empty() ? std::move(reader.trackPoints)
                   : !reader.routePoints.empty() ? std::move(reader.routePoints)
                                                 : std::move(reader.wayPoints);
    if (track.points.empty()) throw TrackError("it has no track, route or waypoint points");
    // The first point decides for the whole track. Equal times in a row are accepted, and only a
    // step backwards is refused.
    const bool timed = track.points.front().time.has_value();
    for (std::size_t i = 1; i < track.points.size(); ++i) {
        const auto& point = track.points[i];
        if (point.time.has_value() != timed)
            throw TrackError("point " + std::to_string(i + 1) + (timed ? " has no <time>" : " has a <time> the first lacks"));
        if (timed && *point.time < *track.points[i - 1].time)
            throw TrackError("point " + std::to_string(i + 1) + " is earlier than the one before it");
    }
    if (track.loopSeconds() > longestTrackSeconds) throw TrackError("it lasts longer than 30 days");
    return track;
}

bool isTrackFileName(std::string_view name) {
    // A zero byte is refused because open() takes a C string and would stop there, so the suffix
    // tested here would not be that of the file opened.
    return name.size() > 4 && name.ends_with(".gpx") && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name.front() != '.';
}

GpsTrack loadGpx(const std::filesystem::path& folder, const std::string& name) {
    if (!isTrackFileName(name))
        throw TrackError("\"" + name.substr(0, 60) + "\" is not the name of a .gpx file beside world.json");
    const std::filesystem::path file = folder / name;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOFOLLOW
    // refuses a symbolic link as the file itself.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw TrackError(file.string() + " cannot be read: " + std::strerror(errno));
    struct stat about {};
    // Asking the open descriptor, not the path, means the type and size belong to the file that is
    // then read.
    if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
        ::close(fd);
        throw TrackError(file.string() + " is not a regular file");
    }
    if (std::size_t(about.st_size) > largestTrackBytes) {
        ::close(fd);
        throw TrackError(file.string() + " is larger than 16 MiB");
    }
    std::string bytes(std::size_t(about.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A read may return less than asked for, so the loop goes on from `done`. A 0 means the
        // file became shorter after fstat, and is an error too.
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) {
            ::close(fd);
            throw TrackError(file.string() + " cannot be read");
        }
        done += std::size_t(got);
    }
    ::close(fd);
    try {
        return parseGpx(name, std::move(bytes));
    } catch (const TrackError& error) {
        // Puts the path in front of the parser's reason, which knows nothing of the file.
        throw TrackError(file.string() + " is not a GPX track: " + error.what());
    }
}

double distanceMetres(const TrackPoint& from, const TrackPoint& to) {
    const double la1 = radians(from.latitude), la2 = radians(to.latitude);
    const double dLat = la2 - la1, dLon = radians(to.longitude - from.longitude);
    // The haversine formula. The squared sine makes a wrap at 180 degrees harmless: from 179 to
    // -179 gives dLon = -358, the same result as 2. One degree of latitude comes to about 111195
    // m.
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(la1) * std::cos(la2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * earthRadiusMetres * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

double courseDegrees(const TrackPoint& from, const TrackPoint& to) {
    const double la1 = radians(from.latitude), la2 = radians(to.latitude);
    const double dLon = radians(to.longitude - from.longitude);
    const double y = std::sin(dLon) * std::cos(la2);
    const double x = std::cos(la1) * std::sin(la2) - std::sin(la1) * std::cos(la2) * std::cos(dLon);
    const double course = std::atan2(y, x) * 180 / pi;
    // atan2 gives -180 to 180 with north at 0; the shift brings it into 0 up to but not including
    // 360, so due west, -90, becomes 270.
    return std::fmod(course + 360, 360);
}

}  // namespace pelmora::emu::bluetooth::link
