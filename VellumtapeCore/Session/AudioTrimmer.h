#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Composition/AudioMedia.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

namespace vt {

// Writes the kept ranges of a recording, one after the other, into one M4A file: copied
// without re-encoding where the media layer can, else re-encoded. The file appears under
// its name only when complete. Used by the audio export and by sending.
struct AudioTrimmer {
    // Throws AudioError 20 (no range), 21 (no audio in the source), 23 (the ranges hold
    // nothing), 24 (no way of writing worked), 25 (the destination is the source), and
    // CancelledError.
    static QCoro::Task<void> exportAudio(const AudioMedia& media, QString source, QList<TimeRange> keeping,
                                         QString destination, CancelToken cancel = {});
    static void exportAudioNow(const AudioMedia& media, const QString& source, const QList<TimeRange>& keeping,
                               const QString& destination, const CancelToken& cancel = {});
    // The untrimmed recording copied byte for byte (through a temporary sibling).
    static QCoro::Task<void> copyAudio(QString source, QString destination);
    // Whether two paths name the same file (after resolving links), or the same path.
    static bool isSameFile(const QString& a, const QString& b);
};

} // namespace vt
