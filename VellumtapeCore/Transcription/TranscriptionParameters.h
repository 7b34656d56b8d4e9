#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

class Preferences;

// Optional settings of a transcription request for the speech-to-text service; absent
// fields are not sent. Built keyterm lists are never empty: no terms is stored as absent.
struct TranscriptionParameters {
    std::optional<QStringList> keyterms;
    std::optional<double> diarizationThreshold;
    std::optional<QString> languageCode;

    // Attendees, then their given-name forms, then the keywords: trimmed, eligible,
    // without exact repeats, at most Keyterm::maxCount; absent when nothing is left.
    static std::optional<QStringList> keytermsFor(const QStringList& attendees, const QStringList& keywords);
    static TranscriptionParameters make(const QStringList& attendees, const QStringList& keywords,
                                        const Preferences& defaults);
    // No keyterms; threshold and language from the user's preferences.
    static TranscriptionParameters standard();

    TranscriptionParameters replacingKeyterms(std::optional<QStringList> terms) const;

    bool operator==(const TranscriptionParameters&) const = default;
};

} // namespace vt
