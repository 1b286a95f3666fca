/*
 * Plays a recorded track as a GPS receiver, sending three sentences for each point when it falls
 * due. serve() loops over the points round after round, while trackFix() turns a point and its
 * round into a complete fix. Sending is paced by the steady clock in scaled device seconds, but
 * the times inside the sentences advance in unscaled track seconds. The last fix sent is shared
 * with position() under mutex_.
 */
#include "track_behaviour.h"

#include "link_end.h"

namespace pelmora::emu::bluetooth::link {

namespace {

constexpr double metresPerNauticalMile = 1852.0;

// Kinds without a case, twoD among them, count as quality 1; whether a fix is 2-D shows only in
// the mode.
int qualityOf(FixKind fix) {
    switch (fix) {
        case FixKind::none: return 0;
        case FixKind::dgps: return 2;
        case FixKind::pps: return 3;
        default: return 1;
    }
}

int modeOf(FixKind fix) {
    switch (fix) {
        case FixKind::none: return 1;
        case FixKind::twoD: return 2;
        default: return 3;
    }
}

}  // namespace

GpsFix trackFix(const GpsTrack& track, std::size_t index, unsigned round,
                std::chrono::system_clock::time_point start) {
    const TrackPoint& point = track.points[index];
    GpsFix fix;
    fix.latitude = point.latitude;
    fix.longitude = point.longitude;
    fix.altitudeMetres = point.elevationMetres.value_or(0);
    fix.quality = qualityOf(point.fix);
    fix.mode = modeOf(point.fix);
    // Speed and course of the step from this point on; the last point keeps the step to it.
    if (track.points.size() > 1) {
        // With three points, indexes 0, 1 and 2 use the steps starting at 0, 1 and 1. A single
        // point has no step and keeps speed and course 0.
        const std::size_t from = index + 1 < track.points.size() ? index : index - 1;
        const TrackPoint& a = track.points[from];
        const TrackPoint& b = track.points[from + 1];
        const double seconds = track.offsetSeconds(from + 1) - track.offsetSeconds(from);
        const double metres = distanceMetres(a, b);
        // 30 m in 2 s is 15 m/s, times 3600 / 1852 about 29.2 knots. Points with equal times give
        // 0 instead of a division by zero.
        fix.speedKnots = seconds > 0 ? metres / seconds * 3600 / metresPerNauticalMile : 0;
        fix.courseDegrees = metres > 0 ? courseDegrees(a, b) : 0;
    }
    // Earlier rounds count in full: in round 2 of a 60 s loop, a point at 10 s is reported 130 s
    // after the start.
    const double offset = round * track.loopSeconds() + track.offsetSeconds(index);
    fix.time = start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(offset));
    return fix;
}

void TrackBehaviour::serve(LinkEnd& end) {
    const auto& points = track_->points;
    // The track needs at least one point. For an untimed track the clock is cut to whole seconds.
    const auto start = points.front().time.value_or(
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    const auto connected = std::chrono::steady_clock::now();
    for (unsigned round = 0;; ++round) {
        for (std::size_t index = 0; index < points.size(); ++index) {
            const double deviceSeconds = round * track_->loopSeconds() + track_->offsetSeconds(index);
            // Counted from the connection, not from the previous point, so delays do not add up.
            // With a device second of 100 ms, device time 130 s is due after 13 s. The wait below
            // is rounded up to whole milliseconds, so the last fraction does not become a string
            // of zero waits.
            const auto due = connected + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             deviceSeconds * std::chrono::duration<double>(second_));
            // The wait is also where the link's end is noticed; what arrives is dropped.
            for (auto now = std::chrono::steady_clock::now(); now < due; now = std::chrono::steady_clock::now())
                if (!end.receive(std::chrono::ceil<std::chrono::milliseconds>(due - now))) return;
            // When a point is already due, the loop above does not run, and this is the only check
            // for the link's end before sending.
            if (end.waitForEnd(std::chrono::milliseconds(0))) return;
            const GpsFix fix = trackFix(*track_, index, round, start);
            if (!end.send(ggaSentence(fix) + gsaSentence(fix) + rmcSentence(fix))) return;
            // Stored only after a successful send, so position() does not run ahead of what the
            // reader was sent.
            std::lock_guard lock(mutex_);
            sent_ = fix;
        }
    }
}

std::optional<GpsFix> TrackBehaviour::position() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

}  // namespace pelmora::emu::bluetooth::link
