#pragma once

#include "VellumtapeCore/Audio/UnfinishedChunk.h"

#include <QString>
#include <QUrl>

namespace vt {

// Finishes one unfinished chunk of a stream folder at start, once. A mark is left beside
// the chunk while it is being finished, so that a chunk whose finishing never comes back
// (the process dies on it) or fails for a reason a new start does not change is left as
// it is instead of being tried at every start; only a chunk that lacked room is tried
// again. Every outcome but a clean finish is logged with its reason.
struct UnfinishedChunkSweep {
    enum class Handled {
        finished, // a closed chunk now
        remove,   // nothing in it decodes: the caller deletes it with its sidecars
        kept,     // no room to finish it now: met again at the next start
        setAside, // cannot be finished (now or before): left as it is
    };
    // Without a finisher every unfinished chunk is one to remove.
    static Handled handle(const QString& chunkPath, const UnfinishedChunk::Finisher& finisher);
    // Where the mark of a chunk lies.
    static QString markerPath(const QString& chunkPath);
};

} // namespace vt
