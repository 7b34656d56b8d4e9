#pragma once

#include <QString>

namespace vt {

// Moving and copying stored audio so that no step can lose a file or leave half of one
// under its real name: a copy is written under a temporary name in the destination
// folder, made durable (fsync) and only then renamed into place; a move between file
// systems is that copy followed by deleting the source, never the other way round.
struct FileTransfer {
    // The temporary name a copy to `destination` is written under: hidden, and no chunk
    // or sidecar name, so listings never take it for a file of the store.
    static QString temporaryPath(const QString& destination);

    // Moves `source` to `destination`, replacing what is there. Within one file system a
    // rename (atomic); across file systems copy, fsync, rename, then delete the source.
    // Throws FileSystemError; `source` then stays and `destination` is as it was.
    static void move(const QString& source, const QString& destination);

    // Copies `source` to `destination` (replacing it) through a temporary name; throws
    // FileSystemError, leaving `destination` as it was.
    static void copy(const QString& source, const QString& destination);

    // Whether a file already at `destination` is a whole copy of `source`: the same size
    // and, for a chunk, an MP4 whose index was written.
    static bool isComplete(const QString& destination, const QString& source, bool isChunk);
};

} // namespace vt
