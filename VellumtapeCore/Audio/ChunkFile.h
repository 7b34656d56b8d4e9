#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vt {

// One stored audio chunk: a file of the rolling buffer, of the archive or of a manual
// recording, the instant it begins and its nominal length. Its level sidecar ("lvl") and
// preview transcript sidecar ("json") lie beside it under the same base name.
struct ChunkFile {
    QUrl url;          // file URL of the audio
    double start = 0;  // seconds since 1970
    double length = 0; // nominal length in seconds

    static constexpr double bufferChunkLength = 60;

    ChunkFile() = default;
    ChunkFile(QUrl url, double start, double length) : url(std::move(url)), start(start), length(length) {}

    // Parses a buffer chunk name, "chunk-" + start in whole milliseconds (+ extension).
    // The extension itself is not examined. Gives nothing for any other name.
    static std::optional<ChunkFile> fromBufferURL(const QUrl& url);

    // The buffer's file name for a chunk that starts at `startMs` (milliseconds since 1970).
    static QString bufferFileName(qint64 startMs);

    QString path() const { return url.toLocalFile(); }
    double end() const { return start + length; }

    // Deletes the audio file, then its level sidecar, then its transcript sidecar, then
    // the mark of a failed finishing; every failure (a missing file included) is ignored.
    void remove() const;

    // Spans covered by 60-second chunks that start at the given instants; a chunk that
    // starts within 0.5 s of the end of the span before it extends that span.
    static QList<TimeRange> coverage(QList<double> starts);

    // Union of two lists without two chunks of the same start (to the millisecond),
    // sorted by start; a chunk of `first` wins over one of `second`.
    static QList<ChunkFile> merged(const QList<ChunkFile>& first, const QList<ChunkFile>& second);

    // `url` with its path extension removed and `extension` appended: where a sidecar of
    // the chunk at `url` lies.
    static QUrl replacingExtension(const QUrl& url, const QString& extension);

    // start × 1000 rounded half away from zero: the key under which chunks are compared.
    static qint64 millisecondKey(double start);

    friend bool operator==(const ChunkFile&, const ChunkFile&) = default;
};

} // namespace vt
