/*
 * Drives the range window: it owns the selection, level sources, preview, autofill and outcome
 * parts, and relays their signals to the window. start loads the levels for the strip, and
 * extendBack repeats that over a longer history under a new cancel token. The loads are coroutines
 * that can outlast the window or the model, so they check for both after waiting. Ending takes two
 * steps: finish stops late results from being applied, then close cancels the tasks and tells the
 * services. The rest plays the selection back and builds the Korean texts.
 */
#include "VellumtapeCore/Prepare/PrepareModel.h"

#include "VellumtapeCore/Audio/PreviewTranscript.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Prepare/PrepareServices.h"
#include "VellumtapeCore/Prepare/SelectionSet.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "VellumtapeCore/Support/ShotMode.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMetaMethod>

#include <cmath>

namespace vt {

// Preference key under which the dismissed hint is remembered; once it holds true, the hint does
// not come up again.
const char* const PrepareModel::selectHintKey = "hint.prepareSelect.v1";

// ---------------------------------------------------------------- construction and lifecycle

PrepareModel::PrepareModel(Source source, TimeRange bounds, std::optional<double> earliestArchived, bool isSample,
                           bool forcePreview, std::shared_ptr<PrepareServices> services, Preferences& preferences,
                           PreviewPlayer* player, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      earliestArchived_(earliestArchived),
      isSample_(isSample),
      services_(std::move(services)),
      preferences_(preferences),
      player_(player),
      playback_(new PlaybackClock(this)),
      selection_(source_.wholePiece(), bounds, source_.cap()),
      sources_(selection_, services_, preferences, source_.isUpload(), isSample),
      preview_(selection_, sources_, services_, player, source_.isUpload()),
      autofill_(selection_, services_, preferences, isSample),
      outcome_(source_, selection_, sources_, services_) {
    // Members are initialised in declaration order, whatever the list above says, so selection_,
    // sources_ and services_ must be declared ahead of the parts that receive them. The parameter
    // has been moved from, hence the check on the member.
    Q_ASSERT(services_);
    previewEnabled_ = forcePreview || PreviewTranscriptSettings::isEnabled(preferences_);
    showsSelectHint_ = source_.isDrag() && !isSample_ && !ShotMode::isOn()
                       && !preferences_.boolOr(QString::fromLatin1(selectHintKey), false);

    if (player_) {
        // The model becomes the player's QObject parent and so deletes it along with itself.
        player_->setParent(this);
        connect(player_, &PreviewPlayer::ticked, this, [this](double t) { playback_->setPlayhead(t); });
        connect(player_, &PreviewPlayer::finished, this, [this] {
            playback_->setIsPlaying(false);
            // Without a playhead, the next togglePlayback starts at the beginning of the selection
            // again.
            playback_->setPlayhead(std::nullopt);
        });
    }
    connectParts();
}

PrepareModel::~PrepareModel() = default;

// Each part's change reaches the window as the model's own signal, then `changed`.
void PrepareModel::connectParts() {
    // The signal pointer is copied into each connection, so the connections keep working after
    // this local helper is gone.
    const auto forward = [this](auto* part, auto partSignal, auto modelSignal) {
        connect(part, partSignal, this, [this, modelSignal] {
            emit(this->*modelSignal)();
            emit changed();
        });
    };
    // Not a plain forward: a moved selection also needs its signals worked out again and the
    // meeting under it looked up. The window hears of the move before either begins.
    connect(&selection_, &PrepareSelection::selectionsChanged, this, [this] {
        emit selectionsChanged();
        emit changed();
        sources_.scheduleSignals();
        autofill_.followSelection();
    });
    forward(&selection_, &PrepareSelection::geometryChanged, &PrepareModel::geometryChanged);

    forward(&sources_, &PrepareSources::channelsChanged, &PrepareModel::channelsChanged);
    forward(&sources_, &PrepareSources::lanesChanged, &PrepareModel::lanesChanged);
    forward(&sources_, &PrepareSources::signalsChanged, &PrepareModel::signalsChanged);
    forward(&sources_, &PrepareSources::stateChanged, &PrepareModel::stateChanged);
    // New spans and speech: the preview's lines regroup over them.
    connect(&sources_, &PrepareSources::derivedChanged, this, [this] {
        emit derivedChanged();
        preview_.reindex();
    });

    // The lines count as derived data as well as preview data, so both signals go out before
    // changed.
    connect(&preview_, &PreparePreview::linesChanged, this, [this] {
        emit derivedChanged();
        emit previewChanged();
        emit changed();
    });
    forward(&preview_, &PreparePreview::previewChanged, &PrepareModel::previewChanged);

    forward(&autofill_, &PrepareAutofill::peopleChanged, &PrepareModel::peopleChanged);
    forward(&autofill_, &PrepareAutofill::eventsChanged, &PrepareModel::eventsChanged);

    forward(&outcome_, &PrepareOutcome::stateChanged, &PrepareModel::stateChanged);
    connect(&outcome_, &PrepareOutcome::progressed, this, &PrepareModel::changed);
    connect(&outcome_, &PrepareOutcome::saved, this, &PrepareModel::revealRequested);
    connect(&outcome_, &PrepareOutcome::failed, this, &PrepareModel::errorOccurred);
    // The window closes: the notice says where the audio went.
    connect(&outcome_, &PrepareOutcome::debriefSent, this, [this](const QString& title, const QString& text) {
        emit noticeRequested(title, text);
        // The notice goes out even if the window has already finished; the test just keeps it from
        // being finished and closed a second time.
        if (finished_) return;
        finish();
        close();
    });
}

// Starts the loads without waiting for them. With a transcript the preview can begin at once;
// without one, loadLanes runs it after the levels have arrived.
void PrepareModel::start() {
    fillTask_.emplace();
    loadLanes(fillTask_->token(), geometry().bounds);

    if (previewEnabled_ && services_->hasTranscript()) {
        preview_.reloadTranscript();
        preview_.followTranscribedChunks();
    }

    if (services_->hasEvents()) {
        eventsTask_.emplace();
        autofill_.reloadEvents(eventsTask_->token());
    }
}

void PrepareModel::extendBack() {
    if (source_.isUpload() || !earliestArchived_) return;
    // Less than a second of older audio is not worth a step: with bounds from 1000.5 and the
    // archive from 1000, nothing happens.
    if (!(*earliestArchived_ < geometry().bounds.lower - 1)) return;
    // Lets one extension run at a time; loadEarlierLanes clears the flag when its levels are in.
    if (sources_.extendingBack()) return;
    sources_.setExtendingBack(true);
    // The step stops at the earliest archived moment. This has to come before the load below,
    // which reads the widened bounds.
    selection_.extendBack(std::max(*earliestArchived_, geometry().bounds.lower - extensionStep));

    // The running load covers the old, shorter bounds; left alone, it could replace the longer
    // lanes when it ends late.
    if (fillTask_) fillTask_->cancel();
    fillTask_.emplace();
    loadEarlierLanes(fillTask_->token(), geometry().bounds);
}

// The services are held by the frame: the model may go while a load waits.
QCoro::Task<void> PrepareModel::loadLanes(CancelToken token, TimeRange bounds) {
    const LifetimeGuard alive(this);
    const std::shared_ptr<PrepareServices> services = services_;
    auto loading = services->loadLevels(bounds);
    QList<Lane> lanes = co_await std::move(loading);
    // Tested on its own because the next branch still writes to sources_, which is gone with the
    // model.
    if (!alive) co_return;
    if (token.isCancelled() || finished_) {
        // Overtaken by an extension of the history, or the window closed: nothing to show.
        sources_.setLoadingLevels(false);
        co_return;
    }
    sources_.setLanes(std::move(lanes));
    sources_.setLoadingLevels(false);
    sources_.firstLanesApplied();
    if (previewEnabled_ && !services->hasTranscript()) preview_.runPreview();
    // Runs after the loaded lanes are in place, so the window can show them while the pending
    // chunks are filled. It shares the token, so an extension stops this part too.
    auto filling = sources_.fillPendingChunks(token);
    co_await std::move(filling);
}

QCoro::Task<void> PrepareModel::loadEarlierLanes(CancelToken token, TimeRange bounds) {
    const LifetimeGuard alive(this);
    const std::shared_ptr<PrepareServices> services = services_;
    auto loading = services->loadLevels(bounds);
    QList<Lane> lanes = co_await std::move(loading);
    // alive is tested first, since finished_ may not be read once the model is gone.
    if (!alive || token.isCancelled() || finished_) co_return;
    sources_.setLanes(std::move(lanes));
    sources_.setExtendingBack(false);
    sources_.firstLanesApplied();
    if (previewEnabled_ && services->hasTranscript()) preview_.reloadTranscript();
    if (services->hasEvents()) {
        auto reload = autofill_.reloadEvents(token);
        co_await std::move(reload);
        // The reload waits too, so the model has to be checked again before sources_ is used.
        if (!alive) co_return;
    }
    auto filling = sources_.fillPendingChunks(token);
    co_await std::move(filling);
}

// Marks the window as decided without cancelling a task or telling the services; that is left to
// close, which the callers run afterwards.
void PrepareModel::finish() {
    finished_ = true;
    sources_.finish();
    preview_.finish();
    autofill_.finish();
}

// May be called more than once: stopping repeats, but the services hear of the closing just the
// first time. closed_ is set before any other call, so a nested close already sees it.
void PrepareModel::close() {
    const bool wasClosed = closed_;
    closed_ = true;
    if (fillTask_) fillTask_->cancel();
    if (eventsTask_) eventsTask_->cancel();
    preview_.close();
    if (player_) player_->stop();
    if (!wasClosed) services_->closed();
}

void PrepareModel::cancel() {
    // A running save or send keeps the window open.
    if (finished_ || outcome_.busy()) return;
    finish();
    close();
}

void PrepareModel::begin() {
    // Signal work may still be scheduled from the last selection change; it is flushed first so
    // that blocker() judges the current selection.
    sources_.flushSignals();
    if (blocker()) return;
    if (finished_ || outcome_.busy()) return;
    // Set ahead of the commit, so a second begin or a cancel returns early and late loads no
    // longer change what is handed over.
    finish();
    autofill_.rememberAttendees(AttendeeAutofill::Shown::kept);
    Outcome outcome;
    outcome.channels = channels();
    outcome.parameters = parameters();
    outcome.notes.attendees = attendees();
    outcome.notes.keywords = keywords();
    const TimeRange hull = selection();
    // The title comes from the meeting under the selection now, whether or not the user has since
    // edited the fields it filled.
    if (const auto event = MeetingEventRule::primary(events(), hull.lower, hull.upper)) outcome.notes.eventTitle = event->title;
    for (auto it = attendeeEmails().cbegin(); it != attendeeEmails().cend(); ++it)
        if (attendees().contains(it.key())) outcome.notes.emails.insert(it.key(), it.value());
    outcome.selection = hull;
    outcome.selections = selections();
    // The commit comes before close, because close reports the end of the window to the same
    // services.
    services_->commit(std::move(outcome));
    close();
}

TranscriptionParameters PrepareModel::parameters() const {
    return TranscriptionParameters::make(attendees(), keywords(), preferences_);
}

// ---------------------------------------------------------------- selections, hint and playback

void PrepareModel::dismissSelectHint() {
    if (!showsSelectHint_) return;
    showsSelectHint_ = false;
    preferences_.set(QString::fromLatin1(selectHintKey), true, Preferences::Change::housekeeping);
    emit stateChanged();
    emit changed();
}

void PrepareModel::apply(TimeRange range, bool removing, const QList<TimeRange>& base) {
    // Selecting is what the hint teaches, so the first use puts it away for good.
    dismissSelectHint();
    selection_.apply(range, removing, base);
}

void PrepareModel::playFrom(double x, double width) { playFrom(geometry().time(x, width), std::nullopt); }

void PrepareModel::playFrom(double time, std::optional<TimeRange> window) {
    const TimeRange w = window.value_or(geometry().visible);
    const QStringList streams = sources_.usedStreams();
    if (streams.isEmpty() || !player_) return;
    // The clock shows playing before the player has loaded anything; followPlay takes that back if
    // loading fails.
    playback_->setIsPlaying(true);
    playback_->setPlayhead(time);
    followPlay(player_, time, w, streams);
}

QCoro::Task<void> PrepareModel::followPlay(QPointer<PreviewPlayer> player, double t, TimeRange w, QStringList streams) {
    const LifetimeGuard alive(this);
    auto playing = player->play(t, w, streams);
    // Read after play has been called and before waiting for it, so a different number later means
    // that something else took over.
    const quint64 generation = player->generation();
    co_await std::move(playing);
    // The model and the player can each disappear during the wait, so both are checked.
    if (!alive || !player) co_return;
    // A composition that failed leaves nothing loaded; unless a newer play or a stop
    // took over meanwhile, the clock must not go on claiming that something plays.
    if (player->generation() == generation && !player->isLoaded()) {
        playback_->setIsPlaying(false);
        playback_->setPlayhead(std::nullopt);
    }
}

void PrepareModel::togglePlayback() {
    if (playback_->isPlaying()) {
        if (player_) player_->stop();
        playback_->setIsPlaying(false);
        playback_->setPlayhead(std::nullopt);
        return;
    }
    // Resumes at the playhead if there is one, otherwise at the start of the selection.
    playFrom(playback_->playhead().value_or(selection().lower), std::nullopt);
}

// ---------------------------------------------------------------- save and send

void PrepareModel::promptSaveAudioOnly() {
    // Without a listener on savePathRequested nobody could ask for a path, so the request is
    // dropped.
    if (!services_->canSaveAudio() || outcome_.busy() || finished_
        || !isSignalConnected(QMetaMethod::fromSignal(&PrepareModel::savePathRequested)))
        return;
    emit savePathRequested(suggestedAudioFileName());
}

void PrepareModel::sendDebrief() {
    if (finished_) return;
    outcome_.sendDebrief();
}

// ---------------------------------------------------------------- texts

QString PrepareModel::durationText(double seconds) {
    // Rounds first, so 59.5 becomes 60 and reads "1분", not "60초".
    const qint64 s = std::llround(seconds);
    if (s <= 59) return QString::number(s) + QStringLiteral("초");
    if (s < 3600) {
        const qint64 m = s / 60;
        // Seconds show below ten minutes: 90 gives "1분 30초", while 605 gives "10분".
        if (s < 600 && s % 60 != 0) return QStringLiteral("%1분 %2초").arg(m).arg(s % 60);
        return QString::number(m) + QStringLiteral("분");
    }
    const qint64 h = s / 3600;
    // Whole minutes past the hour: 5400 gives 30 and "1시간 30분"; 7259 gives 0 and "2시간".
    const qint64 r = (s / 60) % 60;
    if (r != 0) return QStringLiteral("%1시간 %2분").arg(h).arg(r);
    return QString::number(h) + QStringLiteral("시간");
}

// 75 gives "01:15" and 3675 gives "1:01:15"; the hour appears from 3600 on.
QString PrepareModel::offsetText(double seconds) {
    const qint64 s = std::llround(seconds);
    if (s < 3600) return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

namespace {
QDateTime localTime(double epochSeconds) { return QDateTime::fromMSecsSinceEpoch(std::llround(epochSeconds * 1000)); }

const QLocale& koreanLocale() {
    // Fixed to Korean, so weekday names do not follow the system language. Built once, on first
    // use.
    static const QLocale locale(QLocale::Korean, QLocale::SouthKorea);
    return locale;
}
} // namespace

QString PrepareModel::clockText(double epochSeconds) {
    return koreanLocale().toString(localTime(epochSeconds), QStringLiteral("HH:mm:ss"));
}

QString PrepareModel::dayClockText(double epochSeconds) {
    return koreanLocale().toString(localTime(epochSeconds), QStringLiteral("M/d(ddd) HH:mm:ss"));
}

QString PrepareModel::headline() const {
    const TimeRange hull = selection();
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString dash = QStringLiteral(" \u2013 ");
    // Computed from the separate selections instead of the two outer ends shown beside it.
    const QString total = durationText(SelectionSet::totalDuration(selections()));
    // Uploads show offsets within the plan, since they are not tied to a time of day here;
    // captures show date and clock.
    if (source_.isUpload()) {
        const auto& placements = source_.plan.placements;
        const QString name = placements.size() == 1 ? QFileInfo(placements.first().url.path()).fileName()
                                                    : QString::number(placements.size()) + QStringLiteral("개 파일");
        return QStringLiteral("📄 ") + name + dot + offsetText(hull.lower) + dash + offsetText(hull.upper) + dot + total;
    }
    QString text = dayClockText(hull.lower) + dash + clockText(hull.upper);
    if (selections().size() >= 2) text += dot + QString::number(selections().size()) + QStringLiteral("구간");
    return text + dot + total;
}

std::optional<QString> PrepareModel::uploadDetail() const {
    if (!source_.isUpload() || source_.plan.placements.size() < 2) return std::nullopt;
    QStringList lines;
    if (source_.plan.trackCount() >= 2) lines << QStringLiteral("같은 시각의 파일은 겹쳐서 섞습니다.");
    // An empty stretch of 60 seconds or less in total is skipped without a word.
    if (source_.plan.skipped > 60)
        lines << QStringLiteral("사이의 빈 ") + KoreanParticle::attach(durationText(source_.plan.skipped), KoreanParticle::Pair::topic) +
                     QStringLiteral(" 건너뜁니다.");
    // Just the first track gives the order, as files on other tracks overlap it in time.
    QList<UploadLayout::Placement> first;
    for (const auto& p : source_.plan.placements)
        if (p.track == 0) first.append(p);
    // Files with equal offsets keep their order in the plan.
    std::stable_sort(first.begin(), first.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    QStringList names;
    for (const auto& p : first) names << QFileInfo(p.url.path()).fileName();
    QString order = QStringLiteral("순서: ") + names.mid(0, 3).join(QStringLiteral(" \u2192 "));
    // Five files read as the first three names, an ellipsis and "(5개)"; with three or fewer, all
    // are named.
    if (names.size() > 3) order += QStringLiteral(" \u2192 \u2026 (%1개)").arg(names.size());
    lines << order;
    return lines.join(QLatin1Char('\n'));
}

} // namespace vt
