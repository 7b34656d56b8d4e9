/*
 * Turns an upload plan into a composition and has it written to a file. compose awaits
 * composition, which runs build on a background thread, and then passes the result to
 * AudioExport::write. The media object is passed along by address, so it must live until the
 * returned task has finished.
 */
#include "VellumtapeCore/Composition/AudioComposer.h"

#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Composition/AudioExport.h"
#include "VellumtapeCore/Support/Background.h"

#include <QHash>

#include <algorithm>

namespace vt {

AudioComposition AudioComposer::build(const AudioMedia& media, const UploadLayout::Plan& plan) {
    if (plan.placements.isEmpty()) throw AudioError(AudioErrorCode::noFiles);
    AudioComposition composition;
    QHash<int, int> trackFor; // plan track number -> composition track
    for (const auto& p : plan.placements) {
        const QString path = p.url.toLocalFile();
        const auto fileDuration = media.audioDuration(path);
        // Written as a negated comparison so that a NaN duration is skipped too.
        if (!fileDuration || !(*fileDuration > 0)) continue;
        // Tracks are created at the first readable placement, so indexes follow that order and not
        // the plan's numbers: plan tracks 2 and 5 become 0 and 1.
        if (!trackFor.contains(p.track)) trackFor.insert(p.track, composition.addTrack());
        // Limits the stretch to what the file holds: 10 s asked from second 5 of a 12 s file gives
        // 7 s. A start at or past the end gives no length and is skipped.
        const double length = std::min(p.duration, *fileDuration - p.sourceStart);
        if (!(length > 0)) continue;
        composition.track(trackFor.value(p.track))
            .insert(path, AudioComposition::units(p.sourceStart), AudioComposition::units(length),
                    AudioComposition::units(p.offset));
    }
    return composition;
}

QCoro::Task<AudioComposition> AudioComposer::composition(const AudioMedia& media, UploadLayout::Plan plan) {
    const AudioMedia* m = &media;
    // A named job: GCC 12 destroys lambda temporaries of a co_await expression twice.
    auto job = [m, plan = std::move(plan)] { return build(*m, plan); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<void> AudioComposer::compose(const AudioMedia& media, UploadLayout::Plan plan, QString path,
                                         CancelToken cancel, std::shared_ptr<WorkProgress> progress) {
    AudioComposition composition = co_await AudioComposer::composition(media, std::move(plan));
    // build does not look at the token, so a cancellation during it takes effect here, before
    // anything is written.
    cancel.throwIfCancelled();
    if (!composition.hasMedia()) throw AudioError(AudioErrorCode::noReadableAudio);
    co_await AudioExport::write(media, std::move(composition), std::move(path), cancel, std::move(progress));
}

} // namespace vt
