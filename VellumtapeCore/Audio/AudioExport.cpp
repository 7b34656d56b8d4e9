#include "Audio/AudioExport.h"

#include "Audio/AudioError.h"
#include "Support/Background.h"

namespace vt {

void AudioExport::writeNow(const AudioMedia& media, const AudioComposition& composition, const QString& path,
                           const CancelToken& cancel) {
    cancel.throwIfCancelled();
    // A cancellation thrown by either run ends the write: no second run follows it.
    if (composition.trackCount() == 1 &&
        media.exportComposition(composition, path, AudioMedia::Preset::Passthrough, cancel))
        return;
    if (!media.exportComposition(composition, path, AudioMedia::Preset::M4A, cancel))
        throw AudioError(AudioErrorCode::exportFailed);
}

QCoro::Task<void> AudioExport::write(const AudioMedia& media, AudioComposition composition, QString path,
                                     CancelToken cancel) {
    const AudioMedia* m = &media;
    // A named job: GCC 12 destroys lambda temporaries of a co_await expression twice.
    auto job = [m, composition = std::move(composition), path = std::move(path), cancel] {
        writeNow(*m, composition, path, cancel);
    };
    co_await runInBackground(std::move(job));
}

} // namespace vt
