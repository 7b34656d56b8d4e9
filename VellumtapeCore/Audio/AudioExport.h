#pragma once

#include "Audio/AudioComposition.h"
#include "Audio/AudioMedia.h"
#include "Support/CancelToken.h"

#include <qcorotask.h>

namespace vt {

// Writes a composition as one M4A (AAC) file: a composition of exactly one track is copied
// without re-encoding where that is possible, anything else is mixed down and encoded.
struct AudioExport {
    // Throws AudioError 12 when no way of writing worked, CancelledError when cancelled.
    static QCoro::Task<void> write(const AudioMedia& media, AudioComposition composition, QString path,
                                   CancelToken cancel = {});
    // The same, on the calling thread.
    static void writeNow(const AudioMedia& media, const AudioComposition& composition, const QString& path,
                         const CancelToken& cancel = {});
};

} // namespace vt
