/*
 * Prepares a stretch of audio, either dragged from the history or taken from uploaded files, and
 * words the texts that describe it. The constructor only sets up state, timers and player
 * callbacks; start() launches the loading of levels and the event lookup as coroutines nobody
 * waits for, and reads an existing transcript. close() cancels that work and stops the player. The
 * level loading therefore checks, after its wait, that the model still exists and is still wanted.
 */
#include "RangeSelection/PrepareModel.h"

#include "Audio/PreviewTranscript.h"
#include "Config/Preferences.h"
#include "RangeSelection/PrepareModelInternal.h"
#include "RangeSelection/PrepareServices.h"
#include "RangeSelection/SelectionSet.h"
#include "Support/AppNotifications.h"
#include "Support/ShotMode.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace vt {

const char* const PrepareModel::channelsKey = "capture.channels";
const char* const PrepareModel::recentNamesKey = "capture.recentAttendees";
const char* const PrepareModel::selectHintKey = "hint.prepareSelect.v1";

// ---------------------------------------------------------------- construction and lifecycle

PrepareModel::PrepareModel(Source source, TimeRange bounds, std::optional<double> earliestArchived, bool isSample,
                           bool forcePreview, std::shared_ptr<PrepareServices> services, PreviewPlayer* player,
                           QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      cap_(source_.isDrag() ? source_.range.upper : source_.plan.totalDuration),
      floor_(bounds.lower),
      earliestArchived_(earliestArchived),
      isSample_(isSample),
      playback_(new PlaybackClock(this)),
      services_(std::move(services)),
      player_(player) {
    Q_ASSERT(services_);
    previewEnabled_ = forcePreview || PreviewTranscriptSettings::isEnabled(Preferences::shared());
    // The first selection is the dragged range, or for files the whole plan from zero: a plan of
    // 90 s starts as 0 to 90.
    const TimeRange piece = source_.isDrag() ? source_.range : TimeRange{0, source_.plan.totalDuration};
    selections_ = {piece};
    geometry_ = StripGeometry(bounds, piece);
    channels_ = loadChannels();
    recentNames_ = loadRecentNames();
    showsSelectHint_ = source_.isDrag() && !isSample_ && !ShotMode::isOn()
                       && !Preferences::shared().boolOr(key(selectHintKey), false);

    if (player_) {
        player_->setParent(this);
        // The callbacks hold the model weakly, so a late call from the player finds null and not a
        // destroyed object.
        QPointer<PrepareModel> self(this);
        player_->onTick = [self](double t) {
            if (self) self->playback_->setPlayhead(t);
        };
        player_->onFinished = [self] {
            if (!self) return;
            self->playback_->setIsPlaying(false);
            // An empty playhead means no position at all, which differs from standing at zero.
            self->playback_->setPlayhead(std::nullopt);
        };
    }

    saveProgressTick_.setInterval(saveProgressTickMs);
    connect(&saveProgressTick_, &QTimer::timeout, this, [this] {
        // The timer runs more often than the percentage moves, so listeners hear only of a new
        // figure.
        if (savePercent() == shownSavePercent_) return;
        shownSavePercent_ = savePercent();
        emit changed();
    });
    // Starting a running single-shot timer begins its wait again, so a burst of starts ends in one
    // run after the last of them.
    signalsDebounce_.setSingleShot(true);
    signalsDebounce_.setTimerType(Qt::PreciseTimer);
    signalsDebounce_.setInterval(signalsDelayMs);
    connect(&signalsDebounce_, &QTimer::timeout, this, &PrepareModel::deriveSignals);
    reloadDebounce_.setSingleShot(true);
    reloadDebounce_.setTimerType(Qt::PreciseTimer);
    reloadDebounce_.setInterval(reloadDelayMs);
    connect(&reloadDebounce_, &QTimer::timeout, this, &PrepareModel::reloadTranscript);
}

PrepareModel::~PrepareModel() = default;

void PrepareModel::start() {
    fillTask_.emplace();
    // The lambda captures nothing, because the closure dies at the end of this statement while the
    // coroutine may still be suspended. What it needs comes in as parameters, which are copied
    // into the coroutine's frame.
    [](QPointer<PrepareModel> self, CancelToken token, std::shared_ptr<PrepareServices> services,
       TimeRange bounds) -> QCoro::Task<void> {
        auto loading = services->loadLevels(bounds);
        QList<Lane> lanes = co_await std::move(loading);
        if (!self) co_return;
        if (token.isCancelled() || self->finished_) {
            // Overtaken by an extension of the history, or the window closed: nothing to show.
            self->setLoadingLevels(false);
            co_return;
        }
        // The lanes are set before the loading flag falls, so no listener sees loading finished
        // with the lanes still missing.
        self->setLanes(std::move(lanes));
        self->setLoadingLevels(false);
        self->firstLanesApplied();
        // The preview is made here only where the services have no transcript; an existing one is
        // read below.
        if (self->previewEnabled_ && !services->hasTranscript()) self->runPreview();
        auto filling = self->fillPendingChunks(token);
        co_await std::move(filling);
    }(QPointer<PrepareModel>(this), fillTask_->token(), services_, geometry_.bounds);

    if (previewEnabled_ && services_->hasTranscript()) {
        reloadTranscript();
        // Keeps a second start() from leaving two connections, each scheduling its own reload.
        QObject::disconnect(transcriptObserver_);
        transcriptObserver_ = connect(&AppNotifications::shared(), &AppNotifications::chunkTranscribed, this,
                                      &PrepareModel::scheduleTranscriptReload, Qt::QueuedConnection);
    }

    if (services_->hasEvents()) {
        eventsTask_.emplace();
        [](QPointer<PrepareModel> self, CancelToken token) -> QCoro::Task<void> {
            auto reload = self->reloadEvents(token);
            co_await std::move(reload);
        }(QPointer<PrepareModel>(this), eventsTask_->token());
    }
}

void PrepareModel::close() {
    // Read before the flag is set, so that closing twice tells the services only once, while the
    // cancelling and stopping are repeated.
    const bool wasClosed = closed_;
    closed_ = true;
    if (fillTask_) fillTask_->cancel();
    if (eventsTask_) eventsTask_->cancel();
    cancelPreviewTask();
    QObject::disconnect(transcriptObserver_);
    transcriptObserver_ = {};
    reloadDebounce_.stop();
    if (player_) player_->stop();
    if (!wasClosed) services_->closed();
}

void PrepareModel::cancel() {
    // A save or a debrief under way cannot be cancelled from here; the call then does nothing.
    if (finished_ || savingAudio_ || sendingDebrief_) return;
    // Set before close(), so that code woken by the cancelling already finds the model finished.
    finished_ = true;
    close();
}

// The flag is a reference to the caller's variable. It is written before either signal, so
// listeners read the new value.
void PrepareModel::setStateFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    emit stateChanged();
    emit changed();
}

// ---------------------------------------------------------------- texts

QString PrepareModel::durationText(double seconds) {
    // Rounding comes before the unit is chosen: 59.5 becomes 60 and reads 1분, not 60초. Seconds are
    // shown only below ten minutes: 125 gives 2분 5초, 605 gives 10분, and 3725 gives 1시간 2분.
    const qint64 s = std::llround(seconds);
    if (s <= 59) return QString::number(s) + QStringLiteral("초");
    if (s < 3600) {
        const qint64 m = s / 60;
        if (s < 600 && s % 60 != 0) return QStringLiteral("%1분 %2초").arg(m).arg(s % 60);
        return QString::number(m) + QStringLiteral("분");
    }
    const qint64 h = s / 3600;
    const qint64 r = (s / 60) % 60;
    if (r != 0) return QStringLiteral("%1시간 %2분").arg(h).arg(r);
    return QString::number(h) + QStringLiteral("시간");
}

QString PrepareModel::offsetText(double seconds) {
    const qint64 s = std::llround(seconds);
    // The hour appears only when there is one: 75 gives 01:15 and 3725 gives 1:02:05.
    if (s < 3600) return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

namespace {
const QLocale& koreanLocale() {
    // Named outright, so the weekday in dayClockText() is Korean whatever the default locale is.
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
    // The times shown are the outer ends of the whole selection, while the total is computed from
    // the separate pieces, so with gaps the two need not agree.
    const TimeRange hull = selection();
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString dash = QStringLiteral(" \u2013 ");
    const QString total = durationText(SelectionSet::totalDuration(selections_));
    if (source_.isUpload()) {
        const auto& placements = source_.plan.placements;
        const QString name = placements.size() == 1 ? QFileInfo(placements.first().url.path()).fileName()
                                                    : QString::number(placements.size()) + QStringLiteral("개 파일");
        return QStringLiteral("📄 ") + name + dot + offsetText(hull.lower) + dash + offsetText(hull.upper) + dot + total;
    }
    // The day is written only at the start, even when the selection ends after midnight.
    QString text = dayClockText(hull.lower) + dash + clockText(hull.upper);
    if (selections_.size() >= 2) text += dot + QString::number(selections_.size()) + QStringLiteral("구간");
    return text + dot + total;
}

} // namespace vt
