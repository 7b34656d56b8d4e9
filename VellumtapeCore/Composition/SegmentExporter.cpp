#include "VellumtapeCore/Composition/SegmentExporter.h"

#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Composition/AudioExport.h"
#include "VellumtapeCore/Support/Background.h"

#include <algorithm>
#include <optional>

namespace vt {

AudioComposition SegmentExporter::build(const QList<TimeRange>& ranges, const QStringList& streams) const {
    if (streams.isEmpty()) throw AudioError(AudioErrorCode::noChannel);
    AudioComposition composition;
    QList<double> offsets;
    double sum = 0;
    for (const auto& r : ranges) {
        offsets.append(sum);
        sum += r.upper - r.lower;
    }
    for (const auto& stream : streams) {
        std::optional<int> track;
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            const TimeRange range = ranges[i];
            const QList<ChunkFile> chunks = chunks_(stream, range);
            for (qsizetype c = 0; c < chunks.size(); ++c) {
                const ChunkFile& chunk = chunks[c];
                const QString path = chunk.path();
                // The file's own declared duration, not the nominal 60 s: the last chunk of
                // a stopped recording is shorter, and the open chunk has none yet.
                const auto d = media_.audioDuration(path);
                if (!d) continue;
                // A chunk ends on a whole AAC frame, topped up with silence, so it may run
                // into the next one: the next chunk's start ends it.
                double end = chunk.start + *d;
                if (c + 1 < chunks.size() && chunks[c + 1].start > chunk.start) end = std::min(end, chunks[c + 1].start);
                const double clipStart = std::max(range.lower, chunk.start);
                const double clipEnd = std::min(range.upper, end);
                if (*d <= 0 || clipStart >= clipEnd) continue;
                if (!track) track = composition.addTrack();
                composition.track(*track).insert(path, AudioComposition::units(clipStart - chunk.start),
                                                 AudioComposition::units(clipEnd - clipStart),
                                                 AudioComposition::units(clipStart - range.lower + offsets[i]));
            }
        }
    }
    return composition;
}

QCoro::Task<AudioComposition> SegmentExporter::composition(QList<TimeRange> ranges, QStringList streams) const {
    const SegmentExporter* self = this;
    // A named job: GCC 12 destroys lambda temporaries of a co_await expression twice.
    auto job = [self, ranges = std::move(ranges), streams = std::move(streams)] { return self->build(ranges, streams); };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<void> SegmentExporter::exportTo(QList<TimeRange> ranges, QStringList streams, QString path,
                                            CancelToken cancel, std::shared_ptr<WorkProgress> progress) const {
    AudioComposition composition = co_await this->composition(std::move(ranges), std::move(streams));
    cancel.throwIfCancelled();
    if (!composition.hasMedia()) throw AudioError(AudioErrorCode::noRecordedData);
    co_await AudioExport::write(media_, std::move(composition), std::move(path), cancel, std::move(progress));
}

} // namespace vt
