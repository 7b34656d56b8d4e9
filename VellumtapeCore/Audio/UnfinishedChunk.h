#pragma once

#include <QString>

#include <functional>

namespace vt {

// A chunk file that was open when its writer stopped short: the process was killed, or
// the disk filled while it was being written. While open, a chunk is written so that
// what reached the disk can be read back; finishing it turns that into the same closed
// chunk a normal close makes (the finished audio file and its level sidecar).
struct UnfinishedChunk {
    enum class Outcome {
        finished,   // the chunk is a closed chunk now
        unreadable, // nothing in it can be read: it may go
        failed,     // it could not be finished now (a full disk): it stays for a later try
    };
    // Finishes the chunk at `path` in place. Safe on a chunk that is already finished.
    using Finisher = std::function<Outcome(const QString& path)>;
};

} // namespace vt
