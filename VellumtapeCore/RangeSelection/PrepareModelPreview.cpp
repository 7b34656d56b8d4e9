/*
 * Turns transcript lines for the previewed stretch into lines grouped by speech segment. The lines
 * come either from a stored transcript (reloadTranscript) or from audio composed and transcribed
 * on demand (runPreview); both paths end in setPreviewLines, which stores the raw list and derives
 * the grouping. They share one cancel source, so a run that starts cancels the one before it, and
 * each coroutine checks its QPointer and token after awaiting, before it touches the model. The
 * raw list stays unfiltered, so a channel change can regroup it without loading anything.
 */
#include "RangeSelection/PrepareModel.h"

#include "Audio/PreviewTranscript.h"
#include "Logging/DebugLog.h"
#include "RangeSelection/PrepareModelInternal.h"
#include "RangeSelection/PrepareServices.h"
#include "RangeSelection/SelectionSet.h"

#include <algorithm>

namespace vt {

// ---------------------------------------------------------------- preview transcript

bool PrepareModel::passesStreamFilter(const PreviewLine& line) const {
    // An upload has no channels to switch, so lines naming the file stream or no stream at all
    // pass; a recording's lines must name a stream that is switched on.
    if (source_.isUpload()) return line.stream == QLatin1String("file") || line.stream.isEmpty();
    return channels_.streams().contains(line.stream);
}

void PrepareModel::setPreviewLines(QList<PreviewLine> lines) {
    previewLines_ = std::move(lines);
    indexPreviewLines();
}

void PrepareModel::indexPreviewLines() {
    QList<PreviewLine> lines;
    for (const PreviewLine& line : previewLines_)
        if (passesStreamFilter(line)) lines.append(line);
    // The cursor walk below needs ascending starts; the stable sort keeps lines with equal starts
    // in the order they came.
    std::stable_sort(lines.begin(), lines.end(), [](const PreviewLine& a, const PreviewLine& b) { return a.start < b.start; });
    QList<std::pair<double, double>> spans;
    spans.reserve(lines.size());
    for (const PreviewLine& line : lines) spans.append({line.start, line.end});
    // Splits from detectedSegments_ rather than the previous speechSegments_, so repeated calls do
    // not cut segments that were already cut.
    speechSegments_ = SpeechSegments::splitAtQuiet(detectedSegments_, spans, geometry_.bounds, previewQuietGap);
    QHash<qint64, QList<PreviewLine>> bySegment;
    qsizetype cursor = 0;
    for (const SpeechSegment& segment : speechSegments_) {
        while (cursor < lines.size() && lines[cursor].start < segment.range.lower) ++cursor;
        QList<PreviewLine> collected;
        for (qsizetype i = cursor; i < lines.size() && lines[i].start < segment.range.upper; ++i) collected.append(lines[i]);
        // A segment without lines gets no entry, so a lookup by id must allow for a miss.
        if (!collected.isEmpty()) bySegment.insert(segment.id, collected);
    }
    previewLinesBySegment_ = std::move(bySegment);
    emit derivedChanged();
    emit previewChanged();
    emit changed();
}

void PrepareModel::cancelPreviewTask() {
    if (previewTask_) previewTask_->cancel();
    previewTask_.reset();
}

void PrepareModel::reloadTranscript() {
    if (!services_->hasTranscript()) return;
    const TimeRange bounds = geometry_.bounds;
    cancelPreviewTask();
    previewTask_ = CancelSource();
    // Everything the coroutine needs is passed as a parameter, because parameters are kept in its
    // frame, while captures would die with the temporary lambda at its first suspension.
    [](QPointer<PrepareModel> self, CancelToken token, std::shared_ptr<PrepareServices> services,
       TimeRange bounds) -> QCoro::Task<void> {
        auto loading = services->loadTranscript(bounds);
        TranscriptTrack track = co_await std::move(loading);
        if (!self || token.isCancelled() || self->finished_) co_return;
        self->setPreviewLines(std::move(track.lines));
        self->previewPending_ = std::move(track.pending);
        self->previewWindow_ = bounds;
        // setPreviewLines has signalled already, but before the pending chunks and the window were
        // in place, so listeners are told again.
        emit self->previewChanged();
        emit self->changed();
    }(QPointer<PrepareModel>(this), previewTask_->token(), services_, bounds);
}

void PrepareModel::scheduleTranscriptReload() { reloadDebounce_.start(); }

void PrepareModel::setPreviewBusy(bool value) {
    if (previewBusy_ == value) return;
    previewBusy_ = value;
    emit previewChanged();
    emit changed();
}

TimeRange PrepareModel::previewTargetWindow() const { return PreviewTranscript::window(geometry_.visible, selection()); }

void PrepareModel::runPreview() {
    // Comes before the early returns, so even a call that starts nothing ends the run before it.
    cancelPreviewTask();
    const TimeRange window = previewTargetWindow();
    const QStringList streams = usedStreams();
    if (streams.isEmpty() || !player_) return;
    if (!services_->canTranscribePreview()) {
        DebugLog::shared().record(QStringLiteral("미리보기 전사: 변환기가 없어 건너뜀"));
        return;
    }
    setPreviewBusy(true);
    if (previewError_) {
        previewError_.reset();
        emit previewChanged();
        emit changed();
    }
    previewTask_.emplace();
    const quint64 run = ++previewRuns_;
    [](QPointer<PrepareModel> self, CancelToken token, quint64 run, PreviewPlayer::Compose compose,
       std::shared_ptr<PrepareServices> services, TimeRange window, QStringList streams) -> QCoro::Task<void> {
        // The outcome is gathered in these locals and acted on after the try block, so the model
        // is touched only once self has been checked.
        std::optional<QList<PreviewLine>> lines;
        std::optional<QString> failure;
        bool cancelledByError = false;
        try {
            auto composing = compose(window, streams);
            AudioComposition audio = co_await std::move(composing);
            if (!token.isCancelled()) {
                auto transcribing = services->transcribePreview(std::move(audio), window);
                lines = co_await std::move(transcribing);
            }
        } catch (const CancelledError&) {
            cancelledByError = true;
        } catch (const std::exception& e) {
            failure = Error::describe(e);
        }
        if (!self) co_return;
        // Cancellation is tested before failure, so an error in an abandoned run is not shown. If
        // run 4 is cancelled because run 5 began, previewRuns_ is 5 and run 4 leaves the busy flag
        // alone.
        if (cancelledByError || token.isCancelled()) {
            // Only the newest run owns the busy flag; a close ends every run.
            if (self->previewRuns_ == run || self->closed_) self->setPreviewBusy(false);
            co_return;
        }
        if (failure) {
            self->previewError_ = failure;
            self->setPreviewBusy(false);
            emit self->previewChanged();
            emit self->changed();
            co_return;
        }
        // lines holds a value here: transcription is skipped only for a cancelled token, and that
        // case has returned above.
        self->setPreviewLines(std::move(*lines));
        self->previewWindow_ = window;
        self->setPreviewBusy(false);
        emit self->previewChanged();
        emit self->changed();
    }(QPointer<PrepareModel>(this), previewTask_->token(), run, player_->compose(), services_, window, streams);
}

QList<PreviewLine> PrepareModel::selectionPreviewLines() const {
    // A line counts by its start alone, so one that begins before a piece and runs into it is left
    // out.
    QList<PreviewLine> out;
    for (const PreviewLine& line : previewLines_)
        if (passesStreamFilter(line) && SelectionSet::contains(selections_, line.start)) out.append(line);
    return out;
}

int PrepareModel::selectedPendingCount() const {
    // A chunk counts once, however many selected pieces it overlaps.
    return int(std::count_if(previewPending_.begin(), previewPending_.end(), [this](const ChunkFile& c) {
        return SelectionSet::overlaps(selections_, {c.start, c.start + c.length});
    }));
}

bool PrepareModel::previewIsStale() const {
    if (services_->hasTranscript() || !previewWindow_) return false;
    const TimeRange wanted = previewTargetWindow();
    // Stale means that less than half of the wanted window is covered. If 100–160 is wanted, a
    // preview of 140–200 overlaps by 20, under 30, and is stale; one of 130–190 overlaps by
    // exactly 30 and is not. The max with 0 handles windows that do not meet.
    const double overlap = std::max(0.0, std::min(wanted.upper, previewWindow_->upper) - std::max(wanted.lower, previewWindow_->lower));
    return overlap < (wanted.upper - wanted.lower) * 0.5;
}

} // namespace vt
