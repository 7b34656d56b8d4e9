/*
 * Joins the kept ranges of a recording into a new audio file, or copies the recording whole. Both
 * ways refuse to write onto their own source and do the file work in a background job. The
 * blocking exportAudioNow does the actual trimming; exportAudio only carries its arguments to the
 * background.
 */
#include "VellumtapeCore/Session/AudioTrimmer.h"

#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Composition/AudioComposition.h"
#include "VellumtapeCore/Composition/AudioExport.h"
#include "VellumtapeCore/Stores/FileTransfer.h"
#include "VellumtapeCore/Support/Background.h"

#include <QDir>
#include <QFileInfo>

namespace vt {

bool AudioTrimmer::isSameFile(const QString& a, const QString& b) {
    // The cleaned absolute paths are compared first, which also works for files that don't exist
    // yet.
    if (QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath()))
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath is empty for a missing file; without the isEmpty test two different
    // missing files would count as the same.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

void AudioTrimmer::exportAudioNow(const AudioMedia& media, const QString& source, const QList<TimeRange>& keeping,
                                  const QString& destination, const CancelToken& cancel) {
    if (keeping.isEmpty()) throw AudioError(AudioErrorCode::nothingToKeep);
    if (isSameFile(source, destination)) throw AudioError(AudioErrorCode::sameAsSource);
    if (!media.audioDuration(source)) throw AudioError(AudioErrorCode::noAudioTrack);
    AudioComposition composition;
    const int track = composition.addTrack();
    if (track < 0) throw AudioError(AudioErrorCode::noTrack);
    qint64 cursor = 0;
    for (const TimeRange& range : keeping) {
        if (!(range.length() > 0)) continue;
        const qint64 length = AudioComposition::units(range.length());
        // The cursor moves only after a successful insert, so a skipped or refused range leaves no
        // gap. Keeping 10–15 s and 40–48 s places them at 0 and 5 s, 13 s in total.
        if (composition.track(track).insert(source, AudioComposition::units(range.lower), length, cursor))
            cursor += length;
    }
    if (!composition.track(track).hasMedia()) throw AudioError(AudioErrorCode::keptNothing);
    try {
        AudioExport::writeNow(media, composition, destination, cancel);
    } catch (const AudioError& e) {
        // Only the general export failure is renamed for trimming; other audio errors keep their
        // code.
        if (e.code() == AudioErrorCode::exportFailed) throw AudioError(AudioErrorCode::trimFailed);
        throw;
    }
}

QCoro::Task<void> AudioTrimmer::exportAudio(const AudioMedia& media, QString source, QList<TimeRange> keeping,
                                            QString destination, CancelToken cancel) {
    // The job holds a bare pointer, so `media` must outlive the task. The other arguments are
    // owned by the job.
    const AudioMedia* m = &media;
    auto job = [m, source = std::move(source), keeping = std::move(keeping), destination = std::move(destination),
                cancel] { exportAudioNow(*m, source, keeping, destination, cancel); };
    co_await runInBackground(std::move(job));
}

QCoro::Task<void> AudioTrimmer::copyAudio(QString source, QString destination) {
    if (isSameFile(source, destination)) throw AudioError(AudioErrorCode::sameAsSource);
    auto job = [source = std::move(source), destination = std::move(destination)] {
        FileTransfer::copy(source, destination);
    };
    co_await runInBackground(std::move(job));
}

} // namespace vt
