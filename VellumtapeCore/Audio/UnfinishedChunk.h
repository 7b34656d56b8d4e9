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
        unreadable, // no audio in it decodes: it may go
        noRoom,     // its disk had no room for the finished copy: it stays for a later try
        failed,     // it cannot be finished: it stays as it is and is not tried again
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        QString note; // why (unreadable, noRoom, failed), or what was left out (finished)
    };
    // Finishes the chunk at `path` in place. Safe on a chunk that is already finished.
    using Finisher = std::function<Result(const QString& path)>;

    // Beside a chunk that could not be finished (or whose finishing never came back): the
    // chunk's name with this extension, holding why. Such a chunk is left as it is.
    static constexpr const char* markerExtension = "unfinished";
};

} // namespace vt
