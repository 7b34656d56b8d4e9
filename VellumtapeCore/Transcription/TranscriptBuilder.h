#pragma once

#include "VellumtapeCore/Transcription/ScribeResponse.h"
#include "VellumtapeCore/Transcription/Utterance.h"

#include <QList>
#include <QStringList>

namespace vt {

// Groups the timed words of a speech-to-text reply into speaker turns.
struct TranscriptBuilder {
    // A pause longer than this within one speaker's speech starts a new turn.
    static constexpr double pauseSplitThreshold = 2.0;

    static QList<Utterance> utterances(const ScribeResponse& response);
    // The distinct speaker labels, in order of first appearance.
    static QStringList speakerIds(const QList<Utterance>& utterances);
};

} // namespace vt
