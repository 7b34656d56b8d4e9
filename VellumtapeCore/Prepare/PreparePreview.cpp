/*
 * Holds the preview lines of a range window and publishes them grouped by speech segment. Lines
 * arrive through one of two coroutines, a load of the recorded transcript or an on-demand
 * transcription, and both end in setPreviewLines, which rebuilds the groups through reindex. The
 * two share one cancel source, so starting either cancels whatever is still running. Because the
 * object may be destroyed while a coroutine waits, its members are touched only after the lifetime
 * guard has been checked.
 */
#include "VellumtapeCore/Prepare/PreparePreview.h"

#include "VellumtapeCore/Audio/PreviewTranscript.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Playback/PreviewPlayer.h"
#include "VellumtapeCore/Prepare/PrepareSelection.h"
#include "VellumtapeCore/Prepare/PrepareServices.h"
#include "VellumtapeCore/Prepare/PrepareSources.h"
#include "VellumtapeCore/Prepare/SelectionSet.h"
#include "VellumtapeCore/Support/AppNotifications.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <algorithm>

namespace vt {

PreparePreview::PreparePreview(const PrepareSelection& selection, const PrepareSources& sources,
                               std::shared_ptr<PrepareServices> services, QPointer<PreviewPlayer> player, bool isUpload,
                               QObject* parent)
    : QObject(parent), selection_(selection), sources_(sources), services_(std::move(services)),
      player_(std::move(player)), isUpload_(isUpload) {
    reloadDebounce_.setSingleShot(true);
    reloadDebounce_.setTimerType(Qt::PreciseTimer);
    // Starting a running timer restarts it, so chunks that arrive at 0 ms and 300 ms cause a
    // single reload at 700 ms.
    reloadDebounce_.setInterval(reloadDelayMs);
    connect(&reloadDebounce_, &QTimer::timeout, this, &PreparePreview::reloadTranscript);
}

// For an upload the channel choice is ignored: lines of "file" pass, and so do lines without a
// stream name.
bool PreparePreview::passesStreamFilter(const PreviewLine& line) const {
    if (isUpload_) return line.stream == QLatin1String("file") || line.stream.isEmpty();
    return sources_.channels().streams().contains(line.stream);
}

void PreparePreview::setPreviewLines(QList<PreviewLine> lines) {
    previewLines_ = std::move(lines);
    reindex();
}

// Filters afresh from the unfiltered previewLines_, so a changed channel choice can bring lines
// back without another load or transcription.
void PreparePreview::reindex() {
    QList<PreviewLine> lines;
    for (const PreviewLine& line : previewLines_)
        if (passesStreamFilter(line)) lines.append(line);
    // The cursor walk below needs ascending starts; the stable sort keeps lines with equal starts
    // in the order they arrived.
    std::stable_sort(lines.begin(), lines.end(), [](const PreviewLine& a, const PreviewLine& b) { return a.start < b.start; });
    QList<std::pair<double, double>> spans;
    spans.reserve(lines.size());
    for (const PreviewLine& line : lines) spans.append({line.start, line.end});
    speechSegments_ =
        SpeechSegments::splitAtQuiet(sources_.detectedSegments(), spans, selection_.geometry().bounds, previewQuietGap);
    QHash<qint64, QList<PreviewLine>> bySegment;
    qsizetype cursor = 0;
    // The cursor only moves forward, which relies on segments in ascending order. A line goes to
    // the segment its start falls in, lower edge included and upper edge excluded: with segments 0
    // to 60 and 60 to 90, a line starting at 60 belongs to the second. A line that starts in no
    // segment is in no group, and a segment without lines gets no entry.
    for (const SpeechSegment& segment : speechSegments_) {
        while (cursor < lines.size() && lines[cursor].start < segment.range.lower) ++cursor;
        QList<PreviewLine> collected;
        for (qsizetype i = cursor; i < lines.size() && lines[i].start < segment.range.upper; ++i) collected.append(lines[i]);
        if (!collected.isEmpty()) bySegment.insert(segment.id, collected);
    }
    previewLinesBySegment_ = std::move(bySegment);
    emit linesChanged();
}

void PreparePreview::cancelPreviewTask() {
    if (previewTask_) previewTask_->cancel();
    previewTask_.reset();
}

void PreparePreview::close() {
    closed_ = true;
    cancelPreviewTask();
    QObject::disconnect(transcriptObserver_);
    transcriptObserver_ = {};
    reloadDebounce_.stop();
}

void PreparePreview::reloadTranscript() {
    if (!services_->hasTranscript()) return;
    const TimeRange bounds = selection_.geometry().bounds;
    // An earlier load loses its token here, so its older result is dropped when it resumes.
    cancelPreviewTask();
    previewTask_ = CancelSource();
    loadTranscript(previewTask_->token(), services_, bounds);
}

QCoro::Task<void> PreparePreview::loadTranscript(CancelToken token, std::shared_ptr<PrepareServices> services,
                                                 TimeRange bounds) {
    const LifetimeGuard alive(this);
    auto loading = services->loadTranscript(bounds);
    TranscriptTrack track = co_await std::move(loading);
    if (!alive || token.isCancelled() || finished_) co_return;
    // linesChanged goes out from this call while the pending chunks and the window still hold
    // their previous values; previewChanged follows once they are set.
    setPreviewLines(std::move(track.lines));
    previewPending_ = std::move(track.pending);
    previewWindow_ = bounds;
    emit previewChanged();
}

void PreparePreview::followTranscribedChunks() {
    // Dropping the earlier connection first keeps repeated calls from adding up to several.
    QObject::disconnect(transcriptObserver_);
    // The queued connection runs the lambda in this object's thread, where its QTimer has to be
    // started, whichever thread emits the signal.
    transcriptObserver_ = connect(&AppNotifications::shared(), &AppNotifications::chunkTranscribed, this,
                                  [this] { reloadDebounce_.start(); }, Qt::QueuedConnection);
}

void PreparePreview::setPreviewBusy(bool value) {
    if (previewBusy_ == value) return;
    previewBusy_ = value;
    emit previewChanged();
}

TimeRange PreparePreview::previewTargetWindow() const {
    return PreviewTranscript::window(selection_.geometry().visible, selection_.selection());
}

void PreparePreview::runPreview() {
    // The early returns below leave previewRuns_ unchanged, so the run cancelled here still counts
    // as the newest and clears the busy flag itself when it resumes.
    cancelPreviewTask();
    const TimeRange window = previewTargetWindow();
    const QStringList streams = sources_.usedStreams();
    if (streams.isEmpty() || !player_) return;
    if (!services_->canTranscribePreview()) {
        DebugLog::shared().record(QStringLiteral("미리보기 전사: 변환기가 없어 건너뜀"));
        return;
    }
    setPreviewBusy(true);
    if (previewError_) {
        previewError_.reset();
        emit previewChanged();
    }
    previewTask_.emplace();
    // If run 2 starts while run 1 is waiting, run 1 later finds the counter at 2 and leaves the
    // flag set for run 2.
    const quint64 run = ++previewRuns_;
    transcribe(previewTask_->token(), run, player_->compose(), services_, window, streams);
}

QCoro::Task<void> PreparePreview::transcribe(CancelToken token, quint64 run, PreviewPlayer::Compose compose,
                                             std::shared_ptr<PrepareServices> services, TimeRange window,
                                             QStringList streams) {
    const LifetimeGuard alive(this);
    std::optional<QList<PreviewLine>> lines;
    std::optional<QString> failure;
    bool cancelledByError = false;
    // The try block uses only what the frame holds and notes the outcome in locals; the members
    // have to wait for the guard check after it.
    try {
        auto composing = compose(window, streams);
        AudioComposition audio = co_await std::move(composing);
        // A cancel during composing skips the transcription. lines then stays empty, and the
        // cancelled branch below returns before it would be dereferenced.
        if (!token.isCancelled()) {
            auto transcribing = services->transcribePreview(std::move(audio), window);
            lines = co_await std::move(transcribing);
        }
    } catch (const CancelledError&) {
        cancelledByError = true;
    } catch (const std::exception& e) {
        failure = Error::describe(e);
    }
    if (!alive) co_return;
    // Tested before the failure, so a cancelled run shows no error even if it threw one.
    if (cancelledByError || token.isCancelled()) {
        // Only the newest run owns the busy flag; a close ends every run.
        if (previewRuns_ == run || closed_) setPreviewBusy(false);
        co_return;
    }
    // The lines and window of the previous preview stay in place beside the error.
    if (failure) {
        previewError_ = failure;
        setPreviewBusy(false);
        emit previewChanged();
        co_return;
    }
    setPreviewLines(std::move(*lines));
    previewWindow_ = window;
    setPreviewBusy(false);
    emit previewChanged();
}

QList<PreviewLine> PreparePreview::selectionPreviewLines() const {
    QList<PreviewLine> out;
    // A line counts by its start alone: one that begins before a piece and runs into it is left
    // out.
    for (const PreviewLine& line : previewLines_)
        if (passesStreamFilter(line) && SelectionSet::contains(selection_.selections(), line.start)) out.append(line);
    return out;
}

int PreparePreview::selectedPendingCount() const {
    return int(std::count_if(previewPending_.begin(), previewPending_.end(), [this](const ChunkFile& c) {
        // A chunk that starts at 100 and lasts 30 is tested as 100 to 130, so touching a piece
        // partly is enough to count.
        return SelectionSet::overlaps(selection_.selections(), {c.start, c.start + c.length});
    }));
}

// Stale means that less than half of the wanted window is covered by the last preview. With 100 to
// 200 wanted and 0 to 140 previewed, the overlap is 40, below 50, so it is stale. A recorded
// transcript is never stale, nor is a preview that has not been made yet.
bool PreparePreview::previewIsStale() const {
    if (services_->hasTranscript() || !previewWindow_) return false;
    const TimeRange wanted = previewTargetWindow();
    // Disjoint windows give a negative difference, which the outer max turns into no overlap.
    const double overlap = std::max(0.0, std::min(wanted.upper, previewWindow_->upper) - std::max(wanted.lower, previewWindow_->lower));
    return overlap < (wanted.upper - wanted.lower) * 0.5;
}

} // namespace vt
