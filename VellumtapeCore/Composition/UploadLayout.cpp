/*
 * Lays audio files out on a common timeline: timed files keep their order and overlaps while the
 * gaps between them are closed, and untimed ones follow at the end on track 0. `plan` merges the
 * timed files into spans, turns each start into an offset by adding up the spans before it, then
 * picks a track; `trimmed` cuts a finished plan to a range of that timeline.
 */
#include "VellumtapeCore/Composition/UploadLayout.h"

#include "VellumtapeCore/Audio/ArchiveName.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace vt {

int UploadLayout::Plan::trackCount() const {
    int highest = -1;
    for (const auto& p : placements) highest = std::max(highest, p.track);
    return highest + 1;
}

UploadLayout::Plan UploadLayout::Plan::trimmed(TimeRange range) const {
    Plan out;
    out.skipped = skipped;
    for (const auto& p : placements) {
        // With a range of 10 to 20, a placement running from 5 to 15 becomes offset 0, length 5,
        // and enters its source 5 s later.
        const double from = std::max(p.offset, range.lower);
        const double to = std::min(p.end(), range.upper);
        if (!(from < to)) continue;
        out.placements.append(Placement(p.url, from - range.lower, to - from, p.track, p.sourceStart + (from - p.offset)));
        out.totalDuration = std::max(out.totalDuration, out.placements.back().end());
    }
    return out;
}

UploadLayout::Plan UploadLayout::plan(const QList<File>& files) {
    struct Stamped {
        File file;
        double start;
    };
    QList<Stamped> stamped;
    QList<File> untimed;
    for (const auto& f : files) {
        if (auto start = f.start ? f.start : ArchiveName::start(QFileInfo(f.url.path()).fileName()))
            stamped.append({f, *start});
        else
            untimed.append(f);
    }
    std::stable_sort(stamped.begin(), stamped.end(), [](const Stamped& a, const Stamped& b) { return a.start < b.start; });

    QList<TimeRange> spans;
    for (const auto& s : stamped) {
        const double end = s.start + s.file.duration;
        // The order by start means only the last span can be touched; the larger end is kept
        // because a file may lie wholly inside it.
        if (!spans.isEmpty() && s.start <= spans.back().upper)
            spans.back().upper = std::max(spans.back().upper, end);
        else
            spans.append({s.start, end});
    }

    Plan result;
    for (qsizetype i = 1; i < spans.size(); ++i) result.skipped += spans[i].lower - spans[i - 1].upper;

    QList<double> trackEnds;
    for (const auto& s : stamped) {
        double offset = 0;
        for (const auto& span : spans) {
            // Files at 0–10 and 100–110 get offsets 0 and 10, with 90 counted as skipped.
            if (span.upper <= s.start) {
                offset += span.length();
            } else {
                offset += std::max(0.0, s.start - span.lower);
                break;
            }
        }
        // The lowest free track is taken; the 1 ms of tolerance keeps rounding from pushing
        // back-to-back files onto separate tracks.
        qsizetype track = 0;
        while (track < trackEnds.size() && !(trackEnds[track] <= offset + 0.001)) ++track;
        if (track == trackEnds.size()) trackEnds.append(0);
        trackEnds[track] = offset + s.file.duration;
        result.placements.append(Placement(s.file.url, offset, s.file.duration, int(track), 0));
    }

    double largestEnd = 0;
    for (double e : trackEnds) largestEnd = std::max(largestEnd, e);
    double t = largestEnd;
    for (const auto& f : untimed) {
        result.placements.append(Placement(f.url, t, f.duration, 0, 0));
        t += f.duration;
    }
    result.totalDuration = std::max(t, largestEnd);
    return result;
}

} // namespace vt
