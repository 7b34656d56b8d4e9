#include "VellumtapeCore/Composition/AudioExport.h"

#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Support/Background.h"
#include "VellumtapeCore/Support/DiskSpace.h"

#include <QFileInfo>

namespace vt {

namespace {

AudioExport::FreeSpaceProbe& freeSpaceProbe() {
    static AudioExport::FreeSpaceProbe probe;
    return probe;
}

std::optional<qint64> freeSpace(const QString& folder) {
    if (const auto& probe = freeSpaceProbe()) return probe(folder);
    return freeDiskSpace(folder);
}

// Why no way of writing worked: the folder's file system has not room for the file, or
// the reason is unknown.
AudioError exportFailure(const AudioComposition& composition, const QString& path) {
    const qint64 needed = AudioExport::expectedBytes(composition);
    const std::optional<qint64> free = freeSpace(QFileInfo(path).absolutePath());
    if (free && *free < needed)
        return AudioError(AudioErrorCode::diskFull,
                          AudioError::description(AudioErrorCode::diskFull) + diskSpaceNote(*free, needed));
    return AudioError(AudioErrorCode::exportFailed);
}

} // namespace

qint64 AudioExport::expectedBytes(const AudioComposition& composition) {
    constexpr double bytesPerSecond = 64000.0 / 8;
    constexpr qint64 container = 64 * 1024; // header, sample tables
    const double seconds = double(composition.duration()) / AudioComposition::timescale;
    return qint64(seconds * bytesPerSecond) + container;
}

void AudioExport::setFreeSpaceProbe(FreeSpaceProbe probe) { freeSpaceProbe() = std::move(probe); }

void AudioExport::writeNow(const AudioMedia& media, const AudioComposition& composition, const QString& path,
                           const CancelToken& cancel, WorkProgress* progress) {
    cancel.throwIfCancelled();
    // A cancellation thrown by either run ends the write: no second run follows it.
    if (composition.trackCount() == 1 &&
        media.exportComposition(composition, path, AudioMedia::Preset::Passthrough, cancel, progress))
        return;
    if (!media.exportComposition(composition, path, AudioMedia::Preset::M4A, cancel, progress))
        throw exportFailure(composition, path);
}

QCoro::Task<void> AudioExport::write(const AudioMedia& media, AudioComposition composition, QString path,
                                     CancelToken cancel, std::shared_ptr<WorkProgress> progress) {
    const AudioMedia* m = &media;
    // A named job: GCC 12 destroys lambda temporaries of a co_await expression twice.
    auto job = [m, composition = std::move(composition), path = std::move(path), cancel, progress] {
        writeNow(*m, composition, path, cancel, progress.get());
    };
    co_await runInBackground(std::move(job));
}

} // namespace vt
