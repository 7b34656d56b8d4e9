/*
 * Builds the keyterm list in order of priority: attendees as given, then their variants, then
 * keywords, so the last ones are dropped when the list is full.
 */
#include "VellumtapeCore/Live/RealtimeKeyterms.h"

#include "VellumtapeCore/Support/TextUnicode.h"
#include "VellumtapeCore/Transcription/NameVariants.h"

#include <QSet>

namespace vt {

QStringList RealtimeKeyterms::clamp(const QStringList& attendees, const QStringList& keywords) {
    const QStringList candidates = attendees + NameVariants::expand(attendees) + keywords;
    QStringList taken;
    QSet<QString> seen;
    for (const QString& candidate : candidates) {
        if (taken.size() >= maxCount) break;
        const QString term = TextUnicode::trimmed(candidate);
        // A term that is too long is skipped whole, not cut; repeats are compared after trimming,
        // with case.
        if (term.isEmpty() || TextUnicode::graphemeCount(term) > maxLength || seen.contains(term)) continue;
        seen.insert(term);
        taken.append(term);
    }
    return taken;
}

} // namespace vt
