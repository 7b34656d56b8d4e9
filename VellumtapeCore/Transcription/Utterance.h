#pragma once

#include <QString>
#include <QUuid>

namespace vt {

// One speaker turn of a finished transcript. Times are seconds from the start of the
// transcribed audio. Identified by `id` alone; a new id is made for every turn built.
struct Utterance {
    QUuid id;
    QString speakerId; // the speech-to-text label, such as "speaker_0"
    double start = 0;
    double end = 0;
    QString text;
};

} // namespace vt
