/*
 * Maps a vertical position to a transcript row and a pair of rows to the utterance ids between
 * them.
 */
#include "VellumtapeCore/Session/RowSelection.h"

#include <algorithm>
#include <limits>

namespace vt {

std::optional<qsizetype> RowSelection::row(double y, const QMap<qsizetype, RowFrame>& frames) {
    std::optional<qsizetype> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (auto it = frames.constBegin(); it != frames.constEnd(); ++it) {
        const RowFrame& f = it.value();
        if (f.minY <= y && y < f.maxY) return it.key();
        // With frames 0–20 and 24–44, y = 23 picks the second row, and y = 22, 2 away from both,
        // stays with the first.
        const double distance = y < f.minY ? f.minY - y : y - f.maxY;
        // Keys come in ascending order: a later row wins only when strictly nearer.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = it.key();
        }
    }
    return best;
}

QSet<QUuid> RowSelection::ids(qsizetype from, qsizetype to, const QList<Utterance>& utterances,
                              const QSet<QUuid>& excluded) {
    QSet<QUuid> out;
    if (utterances.isEmpty()) return out;
    const qsizetype lo = std::max<qsizetype>(0, std::min(from, to));
    // With five utterances, 7 and 3 give rows 3 to 4. If both ends lie beyond the same edge, lo
    // exceeds hi and the result is empty.
    const qsizetype hi = std::min(std::max(from, to), utterances.size() - 1);
    for (qsizetype i = lo; i <= hi; ++i)
        if (!excluded.contains(utterances[i].id)) out.insert(utterances[i].id);
    return out;
}

} // namespace vt
