/*
 * Assembles the optional fields of a transcription request: keyterms from the given names and
 * words, threshold and language from the preferences. make joins the two sources, standard is make
 * with empty lists and the shared preferences, and replacingKeyterms returns a copy that differs
 * in its keyterms alone.
 */
#include "VellumtapeCore/Transcription/TranscriptionParameters.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Support/TextUnicode.h"
#include "VellumtapeCore/Transcription/Keyterm.h"
#include "VellumtapeCore/Transcription/NameVariants.h"
#include "VellumtapeCore/Transcription/TranscriptionDefaults.h"

#include <QSet>

namespace vt {

std::optional<QStringList> TranscriptionParameters::keytermsFor(const QStringList& attendees, const QStringList& keywords) {
    // The order is also the priority when the limit cuts the list: many attendees can leave no
    // room for keywords.
    const QStringList candidates = attendees + NameVariants::expand(attendees) + keywords;
    QStringList taken;
    QSet<QString> seen;
    for (const QString& candidate : candidates) {
        if (taken.size() >= Keyterm::maxCount) break;
        // Trimmed before the checks, so "Kim" and " Kim " count as one term. A skipped candidate
        // uses up none of the limit.
        const QString t = TextUnicode::trimmed(candidate);
        if (!Keyterm::isEligible(t) || seen.contains(t)) continue;
        seen.insert(t);
        taken.append(t);
    }
    if (taken.isEmpty()) return std::nullopt;
    return taken;
}

TranscriptionParameters TranscriptionParameters::make(const QStringList& attendees, const QStringList& keywords,
                                                      const Preferences& defaults) {
    return {keytermsFor(attendees, keywords), TranscriptionDefaults::diarizationThreshold(defaults),
            TranscriptionDefaults::languageCode(defaults)};
}

TranscriptionParameters TranscriptionParameters::standard() { return make({}, {}, Preferences::shared()); }

TranscriptionParameters TranscriptionParameters::replacingKeyterms(std::optional<QStringList> terms) const {
    TranscriptionParameters copy = *this;
    copy.keyterms = std::move(terms);
    return copy;
}

} // namespace vt
