#pragma once

#include "VellumtapeCore/Composition/AudioComposition.h"
#include "VellumtapeCore/Composition/AudioMedia.h"
#include "VellumtapeCore/Composition/UploadLayout.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <qcorotask.h>

#include <memory>

namespace vt {

// Lays audio files out as an upload plan placed them: each placement's stretch at its
// offset on the composition track of its plan track.
struct AudioComposer {
    // Throws AudioError 14 for a plan without placements. Unreadable or empty placements
    // are skipped; the result may hold no audio.
    static QCoro::Task<AudioComposition> composition(const AudioMedia& media, UploadLayout::Plan plan);
    // Composes and writes the plan to `path` (replacing a file there). Throws 14, 15 when no
    // placement yielded audio (nothing is written), and the errors of AudioExport::write.
    static QCoro::Task<void> compose(const AudioMedia& media, UploadLayout::Plan plan, QString path,
                                     CancelToken cancel = {}, std::shared_ptr<WorkProgress> progress = {});

    // The composition, built on the calling thread.
    static AudioComposition build(const AudioMedia& media, const UploadLayout::Plan& plan);
};

} // namespace vt
