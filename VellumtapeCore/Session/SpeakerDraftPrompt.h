#pragma once

#include "VellumtapeCore/Transcription/Utterance.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vt {

class Preferences;

// What the speaker-draft request is made of: the LLM instruction text (sent unfilled, the
// server puts the request's fields in place of its placeholders), the labels under which
// the LLM sees the speakers ("화자1", "화자2", …), the one-line-per-utterance transcript
// and its length cap. Lengths count user-perceived characters.
struct SpeakerDraftPrompt {
    static const QStringList& placeholders();
    static constexpr int maxTranscriptCharacters = 300000;
    static const QString& defaultInstructions();
    static QString middleMarker() { return QStringLiteral("\n\n(\u2026가운데 생략\u2026)\n\n"); }

    // Speaker id → "화자" + 1-based position; the ids must be distinct.
    static QHash<QString, QString> labels(const QStringList& speakerIds);
    // "[hh:mm:ss] label: text" per utterance, joined with line feeds.
    static QString transcriptText(const QList<Utterance>& utterances,
                                  const std::function<QString(const QString& speakerId)>& label);
    // The text unchanged when it fits; otherwise its first 60 % and last 40 % of `limit`,
    // each cut back to whole lines, around the middle marker.
    static QString trimmed(const QString& text, int limit);
    // Whole seconds of a time for display: rounded half away from zero; a time that is not
    // finite or is negative gives 0, a huge one is held at 10^10 s.
    static qint64 wholeSeconds(double seconds);
};

// The switch of the speaker draft, on unless the preferences say otherwise.
struct SpeakerDraftSettings {
    static constexpr const char* key = "experiment.speakerDraft";
    static bool isEnabled(const Preferences& prefs);
};

} // namespace vt
