#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/PreviewLine.h"
#include "VellumtapeCore/Audio/TranscriptLine.h"

#include <QList>

#include <functional>
#include <optional>

namespace vt {

// The preview transcript of a run of chunks on the absolute timeline, and the chunks whose
// sidecar is missing or unreadable.
struct TranscriptTrack {
    QList<PreviewLine> lines;
    QList<ChunkFile> pending;

    using Reader = std::function<std::optional<QList<TranscriptLine>>(const QUrl& chunkURL)>;

    // Lines of every chunk given (in that order, each chunk's lines in sidecar order),
    // placed by the chunk's start; ids are stream-chunkKey-position, so they stay the same
    // across reloads. Marker lines become undeciphered lines; lines that are not speech are
    // dropped but keep their position number.
    static TranscriptTrack assemble(const QList<ChunkFile>& chunks, const QString& stream, const Reader& read);

    // All lines sorted by start (stable, so equal starts keep the order of the tracks);
    // pending lists concatenated as they are.
    static TranscriptTrack merge(const QList<TranscriptTrack>& tracks);

    friend bool operator==(const TranscriptTrack&, const TranscriptTrack&) = default;
};

} // namespace vt
