/*
 * Sums each unbroken run of present counts and keeps runs reaching minLines as half-open ranges:
 * 2, 3, absent, 1 with minLines 4 gives only [0, 2).
 */
#include "VellumtapeCore/Audio/SpeechRuns.h"

namespace vt {

QList<SpeechRuns::IndexRange> SpeechRuns::groups(const QList<std::optional<qint64>>& lineCounts, qint64 minLines) {
    QList<IndexRange> out;
    qsizetype i = 0;
    const qsizetype n = lineCounts.size();
    while (i < n) {
        if (!lineCounts[i]) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        qint64 sum = 0;
        while (i < n && lineCounts[i]) sum += *lineCounts[i++];
        if (sum >= minLines) out.append({first, i});
    }
    return out;
}

} // namespace vt
