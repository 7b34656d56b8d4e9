#pragma once

#include "VellumtapeCore/Recorder/AudioFileSink.h"

#include <QString>

#include <functional>
#include <memory>

namespace vt {

// Names the chunks of one folder by when they open. A chunk is never created over another
// file: a name already taken (two chunks in one millisecond, a clock set back onto an
// earlier chunk) moves on to the next free millisecond, and a name someone else takes
// between the look and the exclusive open moves on again.
class ChunkNaming {
public:
    using FileNamer = std::function<QString(double startSeconds)>;
    using Taken = std::function<bool(const QString& name)>;

    // Tries of the exclusive open, each at the next free name, before its failure counts.
    static constexpr int openAttempts = 4;

    // "chunk-" + the opening time in whole milliseconds since 1970 (truncated) + ".m4a".
    static QString defaultFileName(double startSeconds);
    // The name `fileName` gives the first millisecond from `startSeconds` on (truncated)
    // for which `taken` says no; `startSeconds` itself when all of the next few thousand are taken.
    static QString freeFileName(const FileNamer& fileName, double startSeconds, const Taken& taken);

    // Chunks in `directory`, named by `fileName` (defaultFileName when empty).
    ChunkNaming(QString directory, FileNamer fileName = {});

    // Whether anything (a file, a link, a folder) has that name in the folder.
    bool taken(const QString& name) const;

    struct Opened {
        QString path;
        std::unique_ptr<AudioFileSink> file;
    };
    // Creates the chunk that opens at `startSeconds` with `opener` (which never creates over
    // a file that is there), at the first free name. A name taken meanwhile moves on to the
    // next free one, `openAttempts` times in all; any other failure throws AudioFileError at once.
    Opened open(double startSeconds, const AudioFileOpener& opener) const;

private:
    QString directory_;
    FileNamer fileName_;
};

} // namespace vt
