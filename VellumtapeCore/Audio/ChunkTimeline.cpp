#include "VellumtapeCore/Audio/ChunkTimeline.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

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

namespace {

double toMilliseconds(double t) { return double(std::llround(t * 1000.0)) / 1000.0; }

// The readings of one boot, by its clock, and where its chunks came to lie.
struct Boot {
    QList<Point> points;
    QList<bool> agreed;
    std::optional<double> reference; // the offset its chunks are placed at
};

// Where the chunks of boots that ran one after the other lie: each boot wholly after the
// one before it.
class Succession {
public:
    Succession(QList<ChunkFile>& chunks, QList<ChunkTimeline::Witness>& witnesses, const QList<double>& named)
        : chunks_(chunks), witnesses_(witnesses), named_(named) {}

    // The stretch the boot's chunks cover, from the first start to the last end, were they
    // moved by `shift` (see `move`). A chunk placed by a reading no other agrees with is
    // left out: it may be damaged.
    std::optional<TimeRange> extent(const Boot& boot, double shift = 0, bool byReadings = false) const {
        std::optional<TimeRange> out;
        for (const Point& p : boot.points) {
            if (p.chunk < 0 || loner(p.chunk)) continue;
            const ChunkFile& c = chunks_[p.chunk];
            const double start = c.start + (moves(p.chunk, byReadings) ? shift : 0);
            out = out ? TimeRange{std::min(out->lower, start), std::max(out->upper, start + c.length)}
                      : TimeRange{start, start + c.length};
        }
        return out;
    }

    // Moves an earlier boot so that it ends by `limit`: at another offset it held while it
    // ran (the latest that fits: the wall clock stepped, and the other side of the step was
    // true), else back as far as it must.
    void endBy(const Boot& boot, double limit) {
        for (const Point& p : boot.points)
            if (p.chunk >= 0 && loner(p.chunk) && chunks_[p.chunk].end() > limit) {
                chunks_[p.chunk].start = named_[p.chunk]; // a reading that puts it there cannot be true
                witnesses_[p.chunk] = ChunkTimeline::Witness::name;
            }
        const std::optional<TimeRange> span = extent(boot);
        if (!span || span->upper <= limit) return;
        if (boot.reference) {
            for (qsizetype k = boot.points.size() - 1; k >= 0; --k) {
                if (boot.points[k].chunk < 0 || !boot.agreed[k]) continue;
                const double shift = boot.points[k].offset - *boot.reference;
                if (shift < 0 && extent(boot, shift, true)->upper <= limit) return move(boot, shift, true);
            }
        }
        move(boot, limit - span->upper, false);
    }

    // Moves a later boot so that it begins no earlier than `bound`.
    void beginAt(const Boot& boot, double bound) {
        const std::optional<TimeRange> span = extent(boot);
        if (span && span->lower < bound) move(boot, bound - span->lower, false);
    }

private:
    bool loner(qsizetype i) const { return witnesses_[i] == ChunkTimeline::Witness::ownReading; }
    bool moves(qsizetype i, bool byReadings) const {
        return !byReadings || witnesses_[i] != ChunkTimeline::Witness::name;
    }

    // `byReadings`: only the chunks that readings place; else every one of the boot.
    void move(const Boot& boot, double shift, bool byReadings) {
        for (const Point& p : boot.points) {
            if (p.chunk < 0 || !moves(p.chunk, byReadings)) continue;
            chunks_[p.chunk].start = toMilliseconds(chunks_[p.chunk].start + shift);
        }
    }

    QList<ChunkFile>& chunks_;
    QList<ChunkTimeline::Witness>& witnesses_;
    const QList<double>& named_;
};

// Chunks whose place rests on readings that may be damaged (`doubtful`) are laid last, in
// the stretches the others leave free: a damaged reading may not put a chunk over audio of
// another, where a rewind would cut one of them short.
void settle(QList<ChunkFile>& chunks, const QList<double>& named, const QList<bool>& doubtful, double now) {
    if (std::none_of(doubtful.cbegin(), doubtful.cend(), [](bool d) { return d; })) return;
    // One folder holds one stream: chunks of different streams share every stretch.
    QHash<QString, QList<qsizetype>> folders;
    for (qsizetype i = 0; i < chunks.size(); ++i)
        folders[chunks[i].url.adjusted(QUrl::RemoveFilename).path()] << i;
    for (const QList<qsizetype>& folder : std::as_const(folders)) {
        QList<TimeRange> taken;
        QList<qsizetype> doubted;
        for (const qsizetype i : folder) {
            if (doubtful[i]) doubted << i;
            else taken << TimeRange{chunks[i].start, chunks[i].end()};
        }
        if (doubted.isEmpty()) continue;
        std::sort(doubted.begin(), doubted.end(), [&](qsizetype a, qsizetype b) {
            return named[a] != named[b] ? named[a] < named[b] : a < b;
        });
        // Chunks that follow one another may meet a little early: a name holds the moment the
        // first buffer reached the writer, which comes in bursts (a tenth of a second has been
        // seen). Less than this is no shared stretch: a rewind cuts each chunk where the next
        // begins.
        constexpr double slack = 0.5;
        const auto clash = [&](double start, double length) -> std::optional<double> {
            std::optional<double> out; // the latest end of what it would share a stretch with
            for (const TimeRange& r : std::as_const(taken))
                if (start < r.upper - slack && r.lower < start + length - slack) out = out ? std::max(*out, r.upper) : r.upper;
            return out;
        };
        const auto clashBefore = [&](double start, double length) -> std::optional<double> {
            std::optional<double> out; // the earliest start of what it would share a stretch with
            for (const TimeRange& r : std::as_const(taken))
                if (start < r.upper - slack && r.lower < start + length - slack) out = out ? std::min(*out, r.lower) : r.lower;
            return out;
        };
        for (const qsizetype i : doubted) {
            ChunkFile& c = chunks[i];
            // Where its own reading (or its name) put it, else where its name says, else the
            // first stretch after its name that nothing holds: never earlier than its name.
            // A chunk opened after now cannot be: then the latest free stretch before now.
            const bool nameAhead = named[i] > now + slack;
            if (clash(c.start, c.length) || (nameAhead && c.start + c.length > now + slack)) {
                double at = named[i];
                if (nameAhead) {
                    at = now - c.length;
                    while (const std::optional<double> start = clashBefore(at, c.length)) at = *start - c.length;
                } else {
                    while (const std::optional<double> end = clash(at, c.length)) at = *end;
                }
                c.start = toMilliseconds(at);
            }
            taken << TimeRange{c.start, c.end()};
        }
    }
}

} // namespace

QList<ChunkTimeline::Witness> ChunkTimeline::place(QList<ChunkFile>& chunks,
                                                   const QList<std::optional<BootTime>>& stamps, const Reading& now,
                                                   const QStringList& order) {
    QList<Witness> witnesses(chunks.size(), Witness::name);
    QList<double> named;
    named.reserve(chunks.size());
    for (const ChunkFile& c : chunks) named << c.start;
    QHash<QString, Boot> boots;
    QSet<QString> doubted; // boots known only from readings no other one agrees with
    for (qsizetype i = 0; i < chunks.size() && i < stamps.size(); ++i)
        if (stamps[i] && credible(*stamps[i], chunks[i].start, now))
            boots[stamps[i]->boot].points << Point{stamps[i]->seconds, chunks[i].start - stamps[i]->seconds, i};

    for (auto it = boots.begin(); it != boots.end(); ++it) {
        QList<Point>& points = it->points;
        std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
            return a.seconds != b.seconds ? a.seconds < b.seconds : a.chunk < b.chunk;
        });
        const bool thisBoot = now.boot && now.boot->boot == it.key();
        if (thisBoot) points << Point{now.boot->seconds, now.wall - now.boot->seconds, -1};
        QList<bool>& agreed = it->agreed;
        agreed.fill(false, points.size());
        for (qsizetype k = 1; k < points.size(); ++k)
            if (agree(points[k - 1], points[k])) agreed[k - 1] = agreed[k] = true;

        // The offset at the latest moment known of the boot. For this boot the clocks now
        // (the newest chunk's where they differ by less than a step). For an earlier one the
        // newest reading a neighbour agrees with: a reading alone may be damaged, and then
        // it would move every chunk of its boot.
        std::optional<double>& reference = it->reference;
        if (thisBoot) {
            reference = points.last().offset;
            if (points.size() > 1 && std::fabs(points[points.size() - 2].offset - *reference) < stepThreshold)
                reference = points[points.size() - 2].offset;
        } else {
            for (qsizetype k = points.size() - 1; k >= 0 && !reference; --k)
                if (agreed[k]) reference = points[k].offset;
        }
        if (!reference) { // no two readings agree: the names are all there is
            doubted << it.key();
            continue;
        }

        for (qsizetype k = 0; k < points.size(); ++k) {
            const qsizetype i = points[k].chunk;
            if (i < 0) continue;
            const double shift = *reference - points[k].offset;
            const double placed = chunks[i].start + shift;
            if (!(std::fabs(placed) < 1e15)) continue; // further than any name can say: it keeps its own
            witnesses[i] = agreed[k] ? Witness::readings : Witness::ownReading;
            if (std::fabs(shift) < stepThreshold) continue;
            chunks[i].start = toMilliseconds(placed);
        }
        // A reading further than any name can say placed nothing: it moves nothing later.
        for (qsizetype k = 0; k < points.size(); ++k)
            if (points[k].chunk >= 0 && witnesses[points[k].chunk] == Witness::name) agreed[k] = false;
    }
    const auto settled = [&] {
        QList<bool> doubtful(chunks.size(), false);
        for (qsizetype i = 0; i < chunks.size(); ++i) doubtful[i] = witnesses[i] == Witness::ownReading;
        for (const QString& id : std::as_const(doubted))
            for (const Point& p : boots[id].points)
                if (p.chunk >= 0) doubtful[p.chunk] = true;
        settle(chunks, named, doubtful, now.wall);
        return witnesses;
    };
    if (order.isEmpty()) return settled();

    // The boots of `order` that have chunks here (and this one), each after the one before
    // it whatever their names say: from the boot the clocks now are of, earlier boots end
    // before the first chunk of the next, later ones begin after the last of the one before.
    // A boot known only from lone readings is not moved for the order: any of them may be
    // damaged, and its chunks would be taken hours from where their names put them.
    QStringList ran;
    QSet<QString> taken;
    for (const QString& id : order) {
        if (taken.contains(id) || doubted.contains(id)) continue;
        if (boots.contains(id) || (now.boot && now.boot->boot == id)) {
            ran << id;
            taken.insert(id);
        }
    }
    if (ran.isEmpty()) return settled();
    const qsizetype anchor = now.boot && ran.contains(now.boot->boot) ? ran.indexOf(now.boot->boot) : ran.size() - 1;
    Succession succession(chunks, witnesses, named);
    const Boot none;
    const auto bootOf = [&](qsizetype k) -> const Boot& {
        const auto it = boots.constFind(ran[k]);
        return it == boots.constEnd() ? none : *it;
    };
    const std::optional<TimeRange> anchored = succession.extent(bootOf(anchor));
    double limit = anchored ? anchored->lower : now.wall;
    for (qsizetype k = anchor - 1; k >= 0; --k) {
        succession.endBy(bootOf(k), limit);
        if (const auto span = succession.extent(bootOf(k))) limit = std::min(limit, span->lower);
    }
    double bound = anchored ? anchored->upper : now.wall;
    for (qsizetype k = anchor + 1; k < ran.size(); ++k) {
        succession.beginAt(bootOf(k), bound);
        if (const auto span = succession.extent(bootOf(k))) bound = std::max(bound, span->upper);
    }
    return settled();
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
