#pragma once

#include "VellumtapeCore/Composition/AudioComposition.h"
#include "VellumtapeCore/Composition/AudioMedia.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <qcorotask.h>

#include <memory>

#include <functional>
#include <optional>

namespace vt {

// Writes a composition as one M4A (AAC) file: a composition of exactly one track is copied
// without re-encoding where that is possible, anything else is mixed down and encoded.
struct AudioExport {
    // Throws AudioError 12 when no way of writing worked (26, with the free and the needed
    // space, when the file's folder has less room than the file needs), CancelledError when
    // cancelled.
    // `progress`, when given, hears how far the writing has come.
    static QCoro::Task<void> write(const AudioMedia& media, AudioComposition composition, QString path,
                                   CancelToken cancel = {}, std::shared_ptr<WorkProgress> progress = {});
    // The same, on the calling thread.
    static void writeNow(const AudioMedia& media, const AudioComposition& composition, const QString& path,
                         const CancelToken& cancel = {}, WorkProgress* progress = nullptr);

    // About how many bytes the encoded file of a composition takes (64 kbit/s AAC in MP4).
    static qint64 expectedBytes(const AudioComposition& composition);
    // The bytes free for the user in the file system of a folder; nothing when unknown.
    // Tests may replace the probe (an empty function restores the real one).
    using FreeSpaceProbe = std::function<std::optional<qint64>(const QString& folder)>;
    static void setFreeSpaceProbe(FreeSpaceProbe probe);
};

} // namespace vt
