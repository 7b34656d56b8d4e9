#include "Audio/ChunkTimeline.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace vt {

ChunkTimeline::Reading ChunkTimeline::Reading::now() {
    Reading r;
    r.boot = BootTime::now();
    r.wall = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return r;
}

namespace {

// How far before 1970 the wall clock may have stood when a boot began: a hardware clock
// kept in local time that lost its time, west of UTC.
constexpr double beforeTheEpoch = 86'400;
// How much later than this boot's clock now a reading of it may be: the two are read one
// after the other, and a fake clock of a test need not be exact.
constexpr double lateReading = 1;
// How fast the wall clock may be slewed against the boot clock, as a fraction of the time
// passed: ntpd slews at most 500 ppm. Readings of a faster slew (chrony's while it catches
// up a large error) look apart, and then place only their own chunks.
constexpr double slewRate = 0.001;

// One reading of a boot: a chunk's, or the clocks now (`chunk` −1).
struct Point {
    double seconds; // on the boot clock
    double offset;  // the wall clock minus the boot clock: the same at every moment between two steps
    qsizetype chunk;
};

// Two readings agree when no step of the wall clock lies between them.
bool agree(const Point& a, const Point& b) {
    return std::fabs(a.offset - b.offset) <= ChunkTimeline::stepThreshold + slewRate * std::fabs(a.seconds - b.seconds);
}

} // namespace

bool ChunkTimeline::credible(const BootTime& stamp, double named, const Reading& now) {
    if (!stamp.possible()) return false;
    if (now.boot && stamp.boot == now.boot->boot && stamp.seconds > now.boot->seconds + lateReading) return false;
    return stamp.seconds <= named + beforeTheEpoch;
}

QList<ChunkTimeline::Witness> ChunkTimeline::place(QList<ChunkFile>& chunks,
                                                   const QList<std::optional<BootTime>>& stamps, const Reading& now) {
    QList<Witness> witnesses(chunks.size(), Witness::name);
    QHash<QString, QList<Point>> boots;
    for (qsizetype i = 0; i < chunks.size() && i < stamps.size(); ++i)
        if (stamps[i] && credible(*stamps[i], chunks[i].start, now))
            boots[stamps[i]->boot] << Point{stamps[i]->seconds, chunks[i].start - stamps[i]->seconds, i};

    for (auto it = boots.begin(); it != boots.end(); ++it) {
        QList<Point>& points = *it;
        std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
            return a.seconds != b.seconds ? a.seconds < b.seconds : a.chunk < b.chunk;
        });
        const bool thisBoot = now.boot && now.boot->boot == it.key();
        if (thisBoot) points << Point{now.boot->seconds, now.wall - now.boot->seconds, -1};
        QList<bool> agreed(points.size(), false);
        for (qsizetype k = 1; k < points.size(); ++k)
            if (agree(points[k - 1], points[k])) agreed[k - 1] = agreed[k] = true;

        // The offset at the latest moment known of the boot. For this boot the clocks now
        // (the newest chunk's where they differ by less than a step). For an earlier one the
        // newest reading a neighbour agrees with: a reading alone may be damaged, and then
        // it would move every chunk of its boot.
        std::optional<double> reference;
        if (thisBoot) {
            reference = points.last().offset;
            if (points.size() > 1 && std::fabs(points[points.size() - 2].offset - *reference) < stepThreshold)
                reference = points[points.size() - 2].offset;
        } else {
            for (qsizetype k = points.size() - 1; k >= 0 && !reference; --k)
                if (agreed[k]) reference = points[k].offset;
        }
        if (!reference) continue; // no two readings agree: the names are all there is

        for (qsizetype k = 0; k < points.size(); ++k) {
            const qsizetype i = points[k].chunk;
            if (i < 0) continue;
            const double shift = *reference - points[k].offset;
            const double placed = chunks[i].start + shift;
            if (!(std::fabs(placed) < 1e15)) continue; // further than any name can say: it keeps its own
            witnesses[i] = agreed[k] ? Witness::readings : Witness::ownReading;
            if (std::fabs(shift) < stepThreshold) continue;
            chunks[i].start = double(std::llround(placed * 1000.0)) / 1000.0;
        }
    }
    return witnesses;
}

ChunkTimeline::Reading ChunkTimeline::steadied(const Reading& anchor, const Reading& now) {
    if (!anchor.boot || !now.boot || anchor.boot->boot != now.boot->boot) return now;
    Reading out = now;
    out.wall = anchor.wall + (now.boot->seconds - anchor.boot->seconds);
    return out;
}

double ChunkTimeline::stepSince(const Reading& anchor, const Reading& now) {
    const double step = now.wall - steadied(anchor, now).wall;
    if (std::fabs(step) < stepThreshold) return 0;
    return double(std::llround(step * 1000.0)) / 1000.0;
}

} // namespace vt
