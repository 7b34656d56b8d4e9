#include "Audio/ChunkTimeline.h"

#include <QDateTime>
#include <QHash>

#include <cmath>

namespace vt {

ChunkTimeline::Reading ChunkTimeline::Reading::now() {
    Reading r;
    r.boot = BootTime::now();
    r.wall = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return r;
}

void ChunkTimeline::place(QList<ChunkFile>& chunks, const QList<std::optional<BootTime>>& stamps, const Reading& now) {
    // The wall clock minus the boot clock: the same at every moment between two steps.
    auto offsetOf = [&](qsizetype i) { return chunks[i].start - stamps[i]->seconds; };

    // Per boot, the offset at the latest moment known of it: its newest chunk's.
    struct Latest {
        double seconds;
        double offset;
    };
    QHash<QString, Latest> latest;
    for (qsizetype i = 0; i < chunks.size() && i < stamps.size(); ++i) {
        if (!stamps[i]) continue;
        auto it = latest.find(stamps[i]->boot);
        if (it == latest.end()) latest.insert(stamps[i]->boot, {stamps[i]->seconds, offsetOf(i)});
        else if (stamps[i]->seconds > it->seconds) *it = {stamps[i]->seconds, offsetOf(i)};
    }
    // This boot's is now's, when the clock stepped since its newest chunk opened.
    if (now.boot) {
        auto it = latest.find(now.boot->boot);
        const double nowOffset = now.wall - now.boot->seconds;
        if (it != latest.end() && std::fabs(nowOffset - it->offset) >= stepThreshold) it->offset = nowOffset;
    }

    for (qsizetype i = 0; i < chunks.size() && i < stamps.size(); ++i) {
        if (!stamps[i]) continue;
        const double shift = latest.value(stamps[i]->boot).offset - offsetOf(i);
        if (std::fabs(shift) < stepThreshold) continue;
        chunks[i].start = double(std::llround((chunks[i].start + shift) * 1000.0)) / 1000.0;
    }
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
