#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QString>

#include <functional>
#include <memory>

namespace vt {

// Why a chunk file could not be made or written. The message is what the chunk writer
// logs and reports to its owner after repeated failures.
class AudioFileError : public CodedError<int> {
public:
    enum Code : int {
        folderCreation = 1, // the chunk's folder could not be made
        fileCreation = 2,   // the file or its encoder could not be set up
        writing = 3,        // samples could not be encoded or written
        finishing = 4,      // the file could not be completed on disk
    };
    AudioFileError(Code code, QString message) : CodedError<int>(code, std::move(message)) {}
    // The Korean text of a code, as the user reads it (without the technical detail).
    static QString text(int code);
};

// One audio chunk file being written: 48 kHz mono float samples in, an AAC-in-MP4
// file out. The file is complete only after `finish()`; destroying an unfinished sink
// still completes its file quietly, so no writer swap can leave a half-made file.
// Used from one thread at a time (the chunk writer's queue).
class AudioFileSink {
public:
    virtual ~AudioFileSink() = default;
    // Encodes `frames` samples; throws AudioFileError.
    virtual void write(const float* samples, qint64 frames) = 0;
    // Encodes what is left, completes the file and makes it durable; throws AudioFileError.
    // Nothing may be written afterwards. A file that could not be finished keeps on disk
    // what `durableFrames()` says reached it.
    virtual void finish() = 0;
    // Frames known to be on disk, readable after a crash; -1 when the sink cannot tell (a
    // write that returned then counts as on disk).
    virtual qint64 durableFrames() const { return -1; }
    // The file was deleted (it, or its folder) while it was written: what it is given goes
    // nowhere, and finishing it leaves nothing. Noticed when a part of it reaches the disk.
    virtual bool isGone() const { return false; }
};

// Creates the file at `path` ready for writing, never over a file that is there; throws
// AudioFileError when it cannot.
using AudioFileOpener = std::function<std::unique_ptr<AudioFileSink>(const QString& path)>;

} // namespace vt
