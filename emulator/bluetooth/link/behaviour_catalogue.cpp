#include "behaviour_catalogue.h"

#include <sstream>

#include "echo_behaviour.h"
#include "lines_behaviour.h"
#include "nmea_behaviour.h"
#include "tcp_behaviour.h"
#include "track_behaviour.h"

namespace pelmora::emu::bluetooth::link {

namespace {

using nlohmann::json;

// Stream formatting leaves out trailing zeros, so a message says 89.9 where std::to_string would
// give 89.900000.
std::string plain(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Both bounds are allowed values. Only an absent field gives the fallback; one that is present but
// null or text is an error. `where` is put directly before the field name, so it must bring its
// own dot, as "fix." does.
double number(const json& object, const char* field, double fallback, double lowest,
              double highest, const std::string& where) {
    auto found = object.find(field);
    if (found == object.end()) return fallback;
    if (!found->is_number() || found->get<double>() < lowest || found->get<double>() > highest)
        throw BehaviourError(where + field + " must be a number from " + plain(lowest) + " to " +
                             plain(highest));
    return found->get<double>();
}

GpsFix fixFrom(const json& service) {
    // Each field falls back on its own: a fix with only "latitude": 10 keeps longitude 8.5417 and
    // the other defaults.
    GpsFix fix{47.3769, 8.5417, 24.0, 75.0, 408.0, {}};
    auto found = service.find("fix");
    if (found == service.end()) return fix;
    if (!found->is_object()) throw BehaviourError("fix must be an object");
    fix.latitude = number(*found, "latitude", fix.latitude, -89.9, 89.9, "fix.");
    fix.longitude = number(*found, "longitude", fix.longitude, -180, 180, "fix.");
    fix.speedKnots = number(*found, "speedKnots", fix.speedKnots, 0, 1000, "fix.");
    fix.courseDegrees = number(*found, "courseDegrees", fix.courseDegrees, 0, 360, "fix.");
    fix.altitudeMetres = number(*found, "altitudeMetres", fix.altitudeMetres, -500, 20000, "fix.");
    return fix;
}

// A single text becomes a list of one, and an empty array gives an empty list. One element that is
// not text refuses the whole list.
std::vector<std::string> textList(const json& value, const std::string& field) {
    if (value.is_string()) return {value.get<std::string>()};
    if (!value.is_array()) throw BehaviourError(field + " must be text or a list of texts");
    std::vector<std::string> lines;
    for (const auto& line : value) {
        if (!line.is_string()) throw BehaviourError(field + " must be text or a list of texts");
        lines.push_back(line.get<std::string>());
    }
    return lines;
}

std::unique_ptr<ServiceBehaviour> linesFrom(const json& service) {
    std::vector<std::string> greeting;
    if (auto found = service.find("lines"); found != service.end()) {
        // textList would also take a bare text, so this check is what makes "lines" an array only;
        // an answer may be either.
        if (!found->is_array()) throw BehaviourError("lines must be a list of texts");
        greeting = textList(*found, "lines");
    }
    std::map<std::string, std::vector<std::string>> answers;
    if (auto found = service.find("answers"); found != service.end()) {
        if (!found->is_object()) throw BehaviourError("answers must be an object of request: answer");
        for (const auto& [request, answer] : found->items()) {
            // A line break inside a request is refused, as is an empty request; the answer's texts
            // have no such limit.
            if (request.empty() || request.find_first_of("\r\n") != std::string::npos)
                throw BehaviourError("answers: a request must be one line of text");
            answers[request] = textList(answer, "answers." + request);
        }
    }
    return std::make_unique<LinesBehaviour>(std::move(greeting), std::move(answers));
}

std::unique_ptr<ServiceBehaviour> tcpFrom(const json& service) {
    auto found = service.find("tcpPort");
    // The type test must come first, since get would turn 80.5 into 80. The range is tested on the
    // long long, before narrowing: 65536 cast to std::uint16_t would become 0.
    if (found == service.end() || !found->is_number_integer() || found->get<long long>() < 1 ||
        found->get<long long>() > 65535)
        throw BehaviourError("tcpPort must be a TCP port number from 1 to 65535");
    return std::make_unique<TcpBehaviour>(std::uint16_t(found->get<long long>()));
}

}  // namespace

// Nothing is returned only when the field is absent; a null or a name that isTrackFileName rejects
// throws. Callers can therefore use the result as a file name without testing it again.
std::optional<std::string> trackName(const json& service) {
    auto found = service.find("track");
    if (found == service.end()) return std::nullopt;
    if (!found->is_string() || !isTrackFileName(found->get<std::string>()))
        throw BehaviourError("track must be the name of a .gpx file beside world.json");
    return found->get<std::string>();
}

std::unique_ptr<ServiceBehaviour> makeBehaviour(const json& service,
                                                std::chrono::milliseconds second,
                                                const TrackCatalogue& tracks) {
    if (!service.is_object()) throw BehaviourError("a service must be an object");
    auto found = service.find("behaviour");
    // A missing behaviour is a silent service, but one that is not text becomes an empty kind,
    // which matches nothing below and is refused.
    if (found == service.end()) return std::make_unique<SilentBehaviour>();
    const std::string kind = found->is_string() ? found->get<std::string>() : std::string();
    const auto track = trackName(service);
    // From here on a track implies the kind nmea, so the track branch below does not test the kind
    // again.
    if (track && kind != "nmea") throw BehaviourError("track is for the behaviour nmea only");
    if (kind == "echo") return std::make_unique<EchoBehaviour>();
    if (track && service.contains("fix")) throw BehaviourError("track and fix cannot both be given");
    if (track) {
        auto found = tracks.find(*track);
        // The caller must have loaded the track under exactly the name the service gives; this
        // function does not open the file.
        if (found == tracks.end()) throw BehaviourError("track " + *track + " has not been read");
        return std::make_unique<TrackBehaviour>(found->second, second);
    }
    // Reached only without a track, so the receiver reports the given or default fix.
    if (kind == "nmea") return std::make_unique<NmeaBehaviour>(fixFrom(service), second);
    if (kind == "lines") return linesFrom(service);
    if (kind == "tcp") return tcpFrom(service);
    throw BehaviourError("behaviour must be one of echo, nmea, lines, tcp");
}

// Builds the behaviour and drops it at once; only the exception matters. The length of a second
// plays no part in the checks, so any value would do.
void checkBehaviour(const json& service) {
    // A track is read once the world's folder is known; stand an empty one in for it here.
    TrackCatalogue placeholder;
    if (service.is_object())
        if (const auto track = trackName(service))
            placeholder[*track] = std::make_shared<GpsTrack>(GpsTrack{*track, {}, {TrackPoint{}}});
    makeBehaviour(service, std::chrono::seconds(1), placeholder);
}

}  // namespace pelmora::emu::bluetooth::link
