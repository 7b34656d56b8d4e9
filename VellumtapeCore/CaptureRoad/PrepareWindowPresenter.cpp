/*
 * Opens at most one range selection window at a time, over the last seconds of the rolling buffer
 * or over picked files, and passes what is committed to the capture run. Both entry points bring
 * an open window forward; otherwise a coroutine first closes the open chunks or measures the
 * files, then calls present(), which builds the request and has the factory make the window. The
 * window calls back through a services object, one kind for the buffer and one for files, which
 * reaches the presenter only behind a lifetime guard. The coroutines check that guard and
 * `window_` again after waiting, since both can change meanwhile.
 */
#include "VellumtapeCore/CaptureRoad/PrepareWindowPresenter.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/CaptureRoad/CaptureRun.h"
#include "VellumtapeCore/Composition/AudioComposer.h"
#include "VellumtapeCore/Composition/AudioDuration.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Composition/SegmentExporter.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/Background.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Composition/AudioExport.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QTemporaryDir>
#include <QTimer>

#include <qcorofuture.h>

namespace vt {

// `calendar_` is built from `parts_`, not from the moved-from parameter, so `parts_` must stay
// declared before it. `auth` is dereferenced here and must not be null.
PrepareWindowPresenter::PrepareWindowPresenter(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), calendar_(*parts_.auth, parts_.calendarApiBase) {}

PrepareWindowPresenter::~PrepareWindowPresenter() = default;

double PrepareWindowPresenter::now() const {
    // Dividing by 1000.0 keeps the milliseconds: 1500 ms becomes 1.5 s.
    return parts_.now ? parts_.now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void PrepareWindowPresenter::beginCapture(double secondsBack) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // lengths.
    if (!(secondsBack > 0)) return;
    if (window_) {
        window_->show();
        return;
    }
    // The returned task is not awaited: a QCoro task starts at once and runs on by itself, so this
    // call returns while the chunks are still closing.
    rewind(secondsBack);
}

QCoro::Task<void> PrepareWindowPresenter::rewind(double secondsBack) {
    const LifetimeGuard alive(this);
    // The time is taken before the wait, so the range ends at the moment of the request and not
    // when the writers finish. With now at 10000 and 600 seconds back, it is 9400 to 10000.
    const double upper = now();
    const double lower = upper - secondsBack;
    // The window reads every second up to now: the open chunks of both streams close first.
    // Each close ends in an fsync on its writer's queue; the main thread awaits them.
    QList<QFuture<void>> closing;
    // Every close is started before the first one is awaited, so no writer has to wait for
    // another's close to be awaited before its own is asked for.
    for (const ChunkRouter* router : {&parts_.coordinator->micRouter(), &parts_.coordinator->sysRouter()})
        for (const auto& writer : router->writers()) closing.append(writer->closeChunkAsync());
    for (const QFuture<void>& closed : closing) {
        co_await closed;
        // Checked after each wait and before any member is touched: the presenter may have been
        // destroyed while the coroutine was suspended.
        if (!alive) co_return;
    }
    if (window_) { // another rewind or picked files opened it meanwhile
        window_->show();
        co_return;
    }
    present(PrepareModel::Source::drag({lower, upper}), CaptureOrigin::rewind);
}

void PrepareWindowPresenter::present(const PrepareModel::Source& source, CaptureOrigin origin) {
    // Callers make sure that `window_` is empty first; assigning over an open window would destroy
    // it without orderOut() or the deferred release in close().
    window_ = parts_.makeWindow(request(source, origin));
    // When the factory returns nothing, no window is held and no signal is sent, so a later
    // request can try again.
    if (!window_) return;
    window_->show();
    emit windowChanged(); // the window's show made the application regular
}

void PrepareWindowPresenter::close() {
    if (!window_) return;
    window_->orderOut();
    // The window is still inside its own close: let it go once the event loop turns.
    std::shared_ptr<PrepareWindowHandle> closing(window_.release());
    QTimer::singleShot(0, this, [closing] {});
    emit windowChanged();
}

namespace {

void log(const QString& line) { DebugLog::shared().record(line); }

// The parameters are taken by value because they live in the coroutine's frame: the shared pointer
// keeps the store alive until the composition is done. A cancellation thrown here reaches the
// caller when it awaits the task.
QCoro::Task<AudioComposition> composeDrag(LifetimeGuard presenter, std::shared_ptr<RingBufferStore> store,
                                          const AudioMedia* media, TimeRange window, QStringList streams) {
    if (!presenter) throw CancelledError();
    const SegmentExporter exporter(*store, *media);
    QList<TimeRange> ranges{window};
    co_return co_await exporter.composition(std::move(ranges), std::move(streams));
}

QCoro::Task<AudioComposition> composePlan(LifetimeGuard presenter, const AudioMedia* media, UploadLayout::Plan plan,
                                          TimeRange window) {
    if (!presenter) throw CancelledError();
    co_return co_await AudioComposer::composition(*media, plan.trimmed(window));
}

QCoro::Task<QList<PrepareModel::Lane>> bufferLanes(std::shared_ptr<RingBufferStore> store, TimeRange range) {
    // The job runs off the main thread, so it captures its own copies of the store pointer and the
    // range and touches no presenter state.
    auto job = [store, range] {
        return QList<PrepareModel::Lane>{
            {QStringLiteral("mic"), QStringLiteral("마이크"), QStringLiteral("mic"), store->levels(QStringLiteral("mic"), range)},
            {QStringLiteral("sys"), QStringLiteral("스피커"), QStringLiteral("speaker.wave.2"),
             store->levels(QStringLiteral("sys"), range)}};
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<std::optional<QList<float>>> computeLevels(const AudioDecoding* decoding, ChunkFile chunk, bool writeSidecar) {
    auto job = [decoding, chunk, writeSidecar]() -> std::optional<QList<float>> {
        auto levels = LevelSidecar::compute(chunk.url, *decoding);
        // A failed sidecar write must not cost the caller its levels, so the exception ends here.
        // Levels that could not be computed are passed on as an empty optional, and nothing is
        // written for them.
        if (levels && writeSidecar) {
            try {
                LevelSidecar::write(*levels, chunk.url);
            } catch (...) {
                // the levels are still shown; the next window computes them again
            }
        }
        return levels;
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<TranscriptTrack> bufferTranscript(std::shared_ptr<RingBufferStore> store, TimeRange range) {
    // Both streams are read and merged in one background job, so the window receives a single
    // track instead of two partial ones.
    auto job = [store, range] {
        return TranscriptTrack::merge(
            {store->transcript(QStringLiteral("mic"), range), store->transcript(QStringLiteral("sys"), range)});
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<MeetingEventLookup> eventsOf(LifetimeGuard presenter, CalendarClient* calendar, TimeRange range) {
    // The calendar client is a member of the presenter, so the guard comes before the pointer is
    // used. A missing presenter yields an "unavailable" answer here, not an exception as in
    // composeDrag().
    if (!presenter) co_return MeetingEventLookup::of(MeetingEventLookup::Kind::unavailable);
    co_return co_await calendar->events(range.lower, range.upper);
}

// Takes no guard, unlike composeDrag(): saving needs only the store, which the frame keeps alive,
// and the media object, so the presenter's end does not cancel it.
QCoro::Task<void> saveBufferAudio(std::shared_ptr<RingBufferStore> store, const AudioMedia* media, QList<TimeRange> ranges,
                                  ChannelSelection channels, QString path, std::shared_ptr<WorkProgress> progress) {
    const SegmentExporter exporter(*store, *media);
    co_await exporter.exportTo(std::move(ranges), channels.streams(), std::move(path), {}, std::move(progress));
}

QCoro::Task<void> savePlanAudio(const AudioMedia* media, UploadLayout::Plan plan, QList<TimeRange> ranges, QString path,
                                std::shared_ptr<WorkProgress> progress) {
    // first() and last() below need a list that is not empty; with no ranges the task ends without
    // writing a file.
    if (ranges.isEmpty()) co_return;
    const UploadLayout::Plan span = plan.trimmed({ranges.first().lower, ranges.last().upper});
    co_await AudioComposer::compose(*media, span, std::move(path), {}, std::move(progress));
}

// The on-device preview of a stretch of the range window: the composed audio goes to a
// private temporary folder, the shared transcriber reads it from there.
QCoro::Task<QList<PreviewLine>> transcribeComposition(const AudioMedia* media, AudioComposition audio, TimeRange window) {
    // The folder lives in the coroutine's frame and is deleted with its contents when the
    // coroutine ends, also by an exception. That is why the transcription is awaited here:
    // returning its task unawaited would remove the audio while it is still being read.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("vellumtape-preview-XXXXXX")));
    if (!folder.isValid()) throw FileSystemError::makingFolder(folder.path(), folder.errorString());
    const QString path = folder.filePath(QStringLiteral("preview.m4a"));
    auto writing = AudioExport::write(*media, std::move(audio), path);
    co_await std::move(writing);
    auto decoding = PreviewTranscriber::shared().transcribe(path, window);
    co_return co_await std::move(decoding);
}

} // namespace

// What every range window of the presenter calls, whatever it was opened for. It holds
// the presenter weakly: once the presenter is gone, what reaches into it does nothing.
class PrepareWindowPresenter::PresenterServices : public PrepareServices {
public:
    // The media, decoding and sign-in pointers are copied out of the presenter's parts, so using
    // them does not go through `presenter_`.
    PresenterServices(PrepareWindowPresenter& presenter, CaptureOrigin origin)
        : presenter_(&presenter), alive_(&presenter), origin_(origin), media_(presenter.parts_.media),
          decoding_(presenter.parts_.decoding), auth_(presenter.parts_.auth),
          unfinishedSaves_(std::make_shared<const UnfinishedSaves>(AppPaths::saving())),
          // Whether the window offers the Tessavin upload is decided as it opens.
          debrief_(DebriefSettings::isEnabled(*presenter.parts_.preferences) ? presenter.parts_.debriefUpload : nullptr) {}

    bool canTranscribePreview() const override { return true; }
    QCoro::Task<QList<PreviewLine>> transcribePreview(AudioComposition audio, TimeRange window) override {
        return transcribeComposition(media_, std::move(audio), window);
    }
    QCoro::Task<std::optional<QString>> selfEmail() override { return auth_->email(); }

    bool canSaveAudio() const override { return true; }
    std::shared_ptr<const UnfinishedSaves> unfinishedSaves() const override { return unfinishedSaves_; }
    bool canUploadToDebrief() const override { return bool(debrief_); }
    // Call only when canUploadToDebrief() is true: `debrief_` is null if the setting was off when
    // the window opened, or if no uploader was supplied.
    QCoro::Task<void> uploadToDebrief(QString path, QString title) override {
        return debrief_->send(std::move(path), std::move(title));
    }

    void closed() override {
        if (alive_) presenter_->close();
    }
    void requestCalendarReauth() override {
        // The signal carries the window's handle, so it is sent only while the presenter still
        // holds one; after close() there is none to pass.
        if (alive_ && presenter_->window_) emit presenter_->calendarReauthRequested(presenter_->window_.get());
    }

protected:
    // The chosen stretches become a capture of `source`.
    void run(const PrepareModel::Source& source, const PrepareModel::Outcome& outcome) {
        // Both kinds of commit() end here. The origin is the one fixed when the window opened.
        if (alive_) presenter_->parts_.run->run(source, origin_, outcome);
    }

    PrepareWindowPresenter* const presenter_; // reached only while `alive_`
    const LifetimeGuard alive_;
    const CaptureOrigin origin_;
    const AudioMedia* const media_;
    const AudioDecoding* const decoding_;

private:
    GoogleAuth* const auth_;
    const std::shared_ptr<const UnfinishedSaves> unfinishedSaves_;
    const std::shared_ptr<DebriefUpload> debrief_;
};

// A rewind of the rolling buffer. Its window reads its stretch as the chunks lay when it
// opened, whatever the wall clock does while it is open (a correction by hand or by the
// network); what it commits is moved onto the clock as it reads then, where the capture
// is made.
class PrepareWindowPresenter::RewindServices final : public PresenterServices {
public:
    RewindServices(PrepareWindowPresenter& presenter, TimeRange range, CaptureOrigin origin,
                   std::shared_ptr<RingBufferStore> store, ChunkTimeline::Reading opened)
        : PresenterServices(presenter, origin), range_(range), store_(std::move(store)), opened_(opened),
          view_(store_->steadiedAt(opened)), calendar_(&presenter.calendar_) {}

    // Levels, sound and transcript are all read through `view_` and not `store_`, so that the same
    // time means the same audio in each of them even if the clock is changed.
    QCoro::Task<QList<PrepareModel::Lane>> loadLevels(TimeRange bounds) override { return bufferLanes(view_, bounds); }
    QCoro::Task<std::optional<QList<float>>> fillPending(ChunkFile chunk) override {
        // Buffer chunks get a sidecar, so their levels can be kept; FileServices passes false and
        // leaves nothing behind for the user's own files.
        return computeLevels(decoding_, std::move(chunk), true);
    }
    QCoro::Task<AudioComposition> compose(TimeRange window, QStringList streams) override {
        return composeDrag(alive_, view_, media_, window, std::move(streams));
    }
    bool hasEvents() const override { return true; }
    QCoro::Task<MeetingEventLookup> loadEvents(TimeRange bounds) override { return eventsOf(alive_, calendar_, bounds); }
    bool hasTranscript() const override { return true; }
    QCoro::Task<TranscriptTrack> loadTranscript(TimeRange bounds) override { return bufferTranscript(view_, bounds); }
    QCoro::Task<void> saveAudio(QList<TimeRange> pieces, ChannelSelection channels, QString path,
                                std::shared_ptr<WorkProgress> progress) override {
        return saveBufferAudio(view_, media_, std::move(pieces), channels, std::move(path), std::move(progress));
    }

    void commit(PrepareModel::Outcome outcome) override {
        if (!alive_) return;
        // The live store gives the clock as it reads now, and `opened_` is the reading from when
        // the window opened. The step is the difference a clock correction made, and zero when
        // there was none.
        const double step = ChunkTimeline::stepSince(opened_, store_->clockNow());
        if (step != 0) {
            DebugLog::shared().record(QStringLiteral("범위 창이 열린 뒤 시계가 %1초 바뀜: 고른 구간을 옮김").arg(step, 0, 'f', 3));
            // The selection, each of its pieces and the source range below must move by the same
            // step, or the pieces would no longer fit the range. With a step of 2.5, a piece from
            // 100 to 160 becomes 102.5 to 162.5.
            const auto moved = [step](TimeRange r) { return TimeRange{r.lower + step, r.upper + step}; };
            outcome.selection = moved(outcome.selection);
            for (TimeRange& piece : outcome.selections) piece = moved(piece);
        }
        run(PrepareModel::Source::drag({range_.lower + step, range_.upper + step}), outcome);
    }

private:
    const TimeRange range_;
    const std::shared_ptr<RingBufferStore> store_;
    const ChunkTimeline::Reading opened_;
    // Initialised from `store_`, so it must stay declared after it; the constructor's own `store`
    // argument has been moved from by then.
    const std::shared_ptr<RingBufferStore> view_;
    CalendarClient* const calendar_; // used only while the presenter is there
};

// Picked files, or a finished manual recording, laid out on one timeline.
class PrepareWindowPresenter::FileServices final : public PresenterServices {
public:
    FileServices(PrepareWindowPresenter& presenter, PrepareModel::Source source, CaptureOrigin origin)
        : PresenterServices(presenter, origin), source_(std::move(source)) {}

    QCoro::Task<QList<PrepareModel::Lane>> loadLevels(TimeRange bounds) override {
        QList<ChunkFile> chunks;
        for (const UploadLayout::Placement& p : source_.plan.placements) chunks.append(ChunkFile(p.url, p.offset, p.duration));
        // The callback has no levels to give for any file. They come later through fillPending(),
        // which works on one file per call.
        const LevelTrack track = LevelTrack::assemble(chunks, bounds, [](const ChunkFile&) { return std::nullopt; });
        co_return QList<PrepareModel::Lane>{{QStringLiteral("file"), QStringLiteral("파일"), QStringLiteral("doc"), track}};
    }
    QCoro::Task<std::optional<QList<float>>> fillPending(ChunkFile chunk) override {
        return computeLevels(decoding_, std::move(chunk), false);
    }
    // The stream names are ignored: picked files form one lane, with no separate microphone and
    // speaker to choose from.
    QCoro::Task<AudioComposition> compose(TimeRange window, QStringList) override {
        return composePlan(alive_, media_, source_.plan, window);
    }
    QCoro::Task<void> saveAudio(QList<TimeRange> pieces, ChannelSelection, QString path,
                                std::shared_ptr<WorkProgress> progress) override {
        return savePlanAudio(media_, source_.plan, std::move(pieces), std::move(path), std::move(progress));
    }

    // No clock step is applied as in RewindServices: these times are offsets on the files' own
    // timeline, which starts at 0. The check for a living presenter is in run().
    void commit(PrepareModel::Outcome outcome) override { run(source_, outcome); }

private:
    const PrepareModel::Source source_;
};

PrepareRequest PrepareWindowPresenter::request(const PrepareModel::Source& source, CaptureOrigin origin) {
    const auto store = parts_.coordinator->sharedStore();
    PrepareRequest request;
    request.source = source;
    if (source.isDrag()) {
        // Read once and handed to the services, so that the view the window reads and the later
        // step in commit() start from the same reading.
        const ChunkTimeline::Reading opened = store->clockNow();
        const double lower = source.range.lower;
        const double upper = source.range.upper;
        // An empty buffer has no earliest time; `lower` then stands in, and the history length
        // alone decides the bound.
        const double earliest = store->earliestAvailableTime().value_or(lower);
        // The strip reaches back at least 1800 seconds before the range, and further if the buffer
        // does. For a range starting at 10000, an earliest time of 9000 gives 8200, and one of
        // 5000 gives 5000.
        request.bounds = {std::min(lower - prepareHistorySeconds, earliest), upper};
        if (const auto archive = store->archive()) request.earliestArchived = archive->earliestAvailableTime();
        request.services = std::make_shared<RewindServices>(*this, source.range, origin, store, opened);
    } else {
        // At least one second wide, so that a very short plan does not give a strip of almost no
        // width: 0.4 seconds of audio gets bounds of 0 to 1.
        request.bounds = {0, std::max(source.plan.totalDuration, 1.0)};
        request.services = std::make_shared<FileServices>(*this, source, origin);
    }
    return request;
}

// MARK: picked files

void PrepareWindowPresenter::openExistingFiles(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    // The open window wins: it comes to the front and the newly picked files are not used.
    if (window_) {
        window_->show();
        return;
    }
    measureAndPresent(urls);
}

QCoro::Task<void> PrepareWindowPresenter::measureAndPresent(QList<QUrl> urls) {
    const LifetimeGuard alive(this);
    QStringList paths;
    for (const QUrl& url : urls) paths << url.toLocalFile();
    // The durations are matched to `urls` and `paths` by index below, so the three must keep the
    // same order and length.
    const std::vector<double> durations = co_await AudioDuration::of(*parts_.media, paths);
    if (!alive) co_return;
    if (window_) co_return; // a window opened meanwhile: the files are dropped
    // A file that measures nothing cannot be read as audio (damaged, or no audio at all):
    // it is said so by name and left out; the others go on.
    QList<UploadLayout::File> files;
    QStringList unreadable;
    for (int i = 0; i < urls.size(); ++i) {
        if (durations[size_t(i)] > 0) files.append(UploadLayout::File(urls[i], durations[size_t(i)]));
        else unreadable << QFileInfo(paths[i]).fileName();
    }
    if (!unreadable.isEmpty()) {
        log(QStringLiteral("음성으로 읽을 수 없는 파일 %1개: ").arg(unreadable.size()) + unreadable.join(QStringLiteral(", ")));
        emit errorOccurred(unreadableText(unreadable, !files.isEmpty()));
        // Checked again after the signal: a slot showing an alert may run its own event loop, in
        // which the presenter can be destroyed or another window opened.
        if (!alive || window_) co_return;
    }
    // Nothing readable was picked: the error has been reported above, and no window opens.
    if (files.isEmpty()) co_return;
    present(PrepareModel::Source::upload(UploadLayout::plan(files)), CaptureOrigin::upload);
}

QString PrepareWindowPresenter::unreadableText(const QStringList& names, bool othersGoOn) {
    const QString why = QStringLiteral("파일이 손상되었거나 음성·동영상 파일이 아닙니다.");
    const QString rest = othersGoOn ? QStringLiteral(" 나머지 파일만 올립니다.") : QString();
    // A single name goes into the sentence itself, in quotes and with its object particle
    // attached; several names are listed below the sentence instead.
    if (names.size() == 1)
        return KoreanParticle::attach(QLatin1Char('"') + names.constFirst() + QLatin1Char('"'), KoreanParticle::Pair::object) +
               QStringLiteral(" 음성으로 읽을 수 없습니다. ") + why + rest;
    // The line break at the end and the one before each name leave an empty line above the list.
    // Two names give the sentence with a count of 2, an empty line and two bulleted lines.
    QString text = QStringLiteral("아래 파일 %1개를 음성으로 읽을 수 없습니다. ").arg(names.size()) + why + rest + u'\n';
    for (const QString& name : names) text += QStringLiteral("\n• ") + name;
    return text;
}

} // namespace vt
