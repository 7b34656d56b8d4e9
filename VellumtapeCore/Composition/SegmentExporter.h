#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Composition/AudioComposition.h"
#include "VellumtapeCore/Composition/AudioMedia.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QList>
#include <QStringList>

#include <qcorotask.h>

#include <memory>

#include <functional>

namespace vt {

// Turns a selection over the stored chunks (time ranges in epoch seconds, streams "mic"
// and "sys") into one composition, the ranges following one another without gaps and one
// track per stream, and writes it as one M4A file. Made for one use and dropped after.
class SegmentExporter {
public:
    // The chunks of a stream that overlap a range, ordered by start (buffer and archive).
    using ChunkLookup = std::function<QList<ChunkFile>(const QString& stream, TimeRange range)>;

    SegmentExporter(ChunkLookup chunks, const AudioMedia& media) : chunks_(std::move(chunks)), media_(media) {}
    // Over the rolling buffer and the archive behind it; the store must outlive the exporter.
    SegmentExporter(const RingBufferStore& store, const AudioMedia& media)
        : SegmentExporter([&store](const QString& stream, TimeRange range) { return store.chunks(stream, range); },
                          media) {}

    // Throws AudioError 13 when `streams` is empty.
    QCoro::Task<AudioComposition> composition(QList<TimeRange> ranges, QStringList streams) const;
    // Throws 13, 10 when the composition holds no audio (no file is written), and the
    // errors of AudioExport::write.
    QCoro::Task<void> exportTo(QList<TimeRange> ranges, QStringList streams, QString path,
                               CancelToken cancel = {}, std::shared_ptr<WorkProgress> progress = {}) const;

    // The composition, built on the calling thread.
    AudioComposition build(const QList<TimeRange>& ranges, const QStringList& streams) const;

private:
    ChunkLookup chunks_;
    const AudioMedia& media_;
};

} // namespace vt
