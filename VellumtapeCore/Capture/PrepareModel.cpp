#include "Capture/PrepareModel.h"

#include "Accounts/GoogleAuth.h"
#include "Capture/CaptureStart.h"
#include "Capture/DebriefUpload.h"
#include "Capture/SelectionRule.h"
#include "Capture/SelectionSet.h"
#include "Directory/DirectoryService.h"
#include "Directory/SlackDirectory.h"
#include "Logging/DebugLog.h"
#include "Preview/PreviewTranscript.h"
#include "Stores/FileSystemError.h"
#include "Support/AppNotifications.h"
#include "Support/KoreanParticle.h"
#include "Support/Preferences.h"
#include "Support/SafeFile.h"
#include "Support/ShotMode.h"
#include "Transcription/Keyterm.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vt {

const char* const PrepareModel::channelsKey = "capture.channels";
const char* const PrepareModel::recentNamesKey = "capture.recentAttendees";
const char* const PrepareModel::selectHintKey = "hint.prepareSelect.v1";

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

double monotonicSeconds() {
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

QSet<QString> asSet(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }

QString errorText(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e)) return err->message();
    return QString::fromUtf8(e.what());
}

} // namespace

// ---------------------------------------------------------------- construction and lifecycle

PrepareModel::PrepareModel(Source source, TimeRange bounds, std::optional<double> earliestArchived, bool isSample,
                           bool forcePreview, LoadLevels loadLevels, FillPending fillPending, PreviewPlayer* player,
                           LoadEvents loadEvents, LoadTranscript loadTranscript, Commit commit, OnClose onClose,
                           QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      cap_(source_.isDrag() ? source_.range.upper : source_.plan.totalDuration),
      floor_(bounds.lower),
      earliestArchived_(earliestArchived),
      isSample_(isSample),
      playback_(new PlaybackClock(this)),
      loadLevels_(std::move(loadLevels)),
      fillPending_(std::move(fillPending)),
      player_(player),
      loadEvents_(std::move(loadEvents)),
      loadTranscript_(std::move(loadTranscript)),
      commit_(std::move(commit)),
      onClose_(std::move(onClose)) {
    previewEnabled_ = forcePreview || PreviewTranscriptSettings::isEnabled(Preferences::shared());
    const TimeRange piece = source_.isDrag() ? source_.range : TimeRange{0, source_.plan.totalDuration};
    selections_ = {piece};
    geometry_ = StripGeometry(bounds, piece);
    channels_ = loadChannels();
    recentNames_ = loadRecentNames();
    showsSelectHint_ = source_.isDrag() && !isSample_ && !ShotMode::isOn()
                       && !Preferences::shared().boolOr(key(selectHintKey), false);

    if (player_) {
        player_->setParent(this);
        QPointer<PrepareModel> self(this);
        player_->onTick = [self](double t) {
            if (self) self->playback_->setPlayhead(t);
        };
        player_->onFinished = [self] {
            if (!self) return;
            self->playback_->setIsPlaying(false);
            self->playback_->setPlayhead(std::nullopt);
        };
    }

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
    [](QPointer<PrepareModel> self, CancelToken token, LoadLevels load, TimeRange bounds) -> QCoro::Task<void> {
        auto loading = load(bounds);
        QList<Lane> lanes = co_await std::move(loading);
        if (!self) co_return;
        if (token.isCancelled() || self->finished_) {
            // Overtaken by an extension of the history, or the window closed: nothing to show.
            self->setLoadingLevels(false);
            co_return;
        }
        self->setLanes(std::move(lanes));
        self->setLoadingLevels(false);
        self->firstLanesApplied();
        if (self->previewEnabled_ && !self->loadTranscript_) self->runPreview();
        auto filling = self->fillPendingChunks(token);
        co_await std::move(filling);
    }(QPointer<PrepareModel>(this), fillTask_->token(), loadLevels_, geometry_.bounds);

    if (previewEnabled_ && loadTranscript_) {
        reloadTranscript();
        QObject::disconnect(transcriptObserver_);
        transcriptObserver_ = connect(&AppNotifications::shared(), &AppNotifications::chunkTranscribed, this,
                                      &PrepareModel::scheduleTranscriptReload, Qt::QueuedConnection);
    }

    if (loadEvents_) {
        eventsTask_.emplace();
        [](QPointer<PrepareModel> self, CancelToken token) -> QCoro::Task<void> {
            auto reload = self->reloadEvents(token);
            co_await std::move(reload);
        }(QPointer<PrepareModel>(this), eventsTask_->token());
    }
}

void PrepareModel::close() {
    closed_ = true;
    if (fillTask_) fillTask_->cancel();
    if (eventsTask_) eventsTask_->cancel();
    cancelPreviewTask();
    QObject::disconnect(transcriptObserver_);
    transcriptObserver_ = {};
    reloadDebounce_.stop();
    if (player_) player_->stop();
    if (onClose_) {
        OnClose onClose = std::move(onClose_);
        onClose_ = nullptr;
        onClose();
    }
}

void PrepareModel::cancel() {
    if (finished_ || savingAudio_ || sendingDebrief_) return;
    finished_ = true;
    close();
}

void PrepareModel::begin() {
    if (signalsDebounce_.isActive()) {
        signalsDebounce_.stop();
        deriveSignals();
    }
    if (blocker()) return;
    if (finished_ || savingAudio_ || sendingDebrief_) return;
    finished_ = true;
    if (!isSample_) {
        RecentNames recent = recentNames_;
        recent.remember(linkedPeople(attendees_, attendeeEmails_));
        saveRecentNames(recent);
    }
    Outcome outcome;
    outcome.channels = channels_;
    outcome.parameters = parameters();
    outcome.notes.attendees = attendees_;
    outcome.notes.keywords = keywords_;
    const TimeRange hull = selection();
    if (const auto event = MeetingEventRule::primary(events_, hull.lower, hull.upper)) outcome.notes.eventTitle = event->title;
    for (auto it = attendeeEmails_.cbegin(); it != attendeeEmails_.cend(); ++it)
        if (attendees_.contains(it.key())) outcome.notes.emails.insert(it.key(), it.value());
    outcome.selection = hull;
    outcome.selections = selections_;
    if (commit_) commit_(std::move(outcome));
    close();
}

std::optional<StartBlocker> PrepareModel::blocker() const {
    const double total = SelectionSet::totalDuration(selections_);
    if (total > maxPiece) return StartBlocker::tooLong(total);
    if (source_.isUpload()) {
        if (!signals_.isEmpty() && !signals_.first().hasSignal) return StartBlocker::selectedChannelsSilent({});
        return std::nullopt;
    }
    return CaptureStart::blocker(channels_, signals_);
}

TranscriptionParameters PrepareModel::parameters() const {
    return TranscriptionParameters::make(attendees_, keywords_, Preferences::shared());
}

void PrepareModel::setStateFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    emit stateChanged();
    emit changed();
}

void PrepareModel::setSavingAudio(bool value) { setStateFlag(savingAudio_, value); }

void PrepareModel::setSendingDebrief(bool value) { setStateFlag(sendingDebrief_, value); }


// ---------------------------------------------------------------- selections, handles and playback

TimeRange PrepareModel::selection() const {
    if (selections_.isEmpty()) return {floor_, cap_};
    return {selections_.first().lower, selections_.last().upper};
}

TimeRange PrepareModel::firstPiece() const { return selections_.isEmpty() ? TimeRange{floor_, cap_} : selections_.first(); }
TimeRange PrepareModel::lastPiece() const { return selections_.isEmpty() ? TimeRange{floor_, cap_} : selections_.last(); }

void PrepareModel::setSelections(Pieces pieces) {
    selections_ = std::move(pieces);
    emit selectionsChanged();
    emit changed();
    scheduleSignals();
    applyMeetingEvent();
}

void PrepareModel::replaceFirst(TimeRange range) {
    Pieces list = selections_;
    if (list.isEmpty()) list = {range};
    else list.first() = range;
    setSelections(SelectionSet::normalized(list, floor_, cap_));
}

void PrepareModel::replaceLast(TimeRange range) {
    Pieces list = selections_;
    if (list.isEmpty()) list = {range};
    else list.last() = range;
    setSelections(SelectionSet::normalized(list, floor_, cap_));
}

double PrepareModel::movedStart(double lo, double hi, double wanted) const {
    const double limit = std::max(floor_, hi - maxPiece);
    if (limit > hi - minPiece) return lo;
    return std::min(hi - minPiece, std::max(wanted, limit));
}

double PrepareModel::movedEnd(double lo, double hi, double wanted) const {
    const double limit = std::min(lo + maxPiece, cap_);
    if (lo + minPiece > limit) return hi;
    return std::min(limit, std::max(wanted, lo + minPiece));
}

void PrepareModel::setGeometry(const StripGeometry& geometry) {
    if (geometry == geometry_) return;
    geometry_ = geometry;
    emit geometryChanged();
    emit changed();
}

void PrepareModel::setVisible(TimeRange visible) {
    StripGeometry g = geometry_;
    g.visible = visible;
    g.pan(0); // places the window into the bounds
    setGeometry(g);
}

void PrepareModel::zoom(double factor, double around) {
    StripGeometry g = geometry_;
    g.zoom(factor, around);
    setGeometry(g);
}

void PrepareModel::pan(double bySeconds) {
    StripGeometry g = geometry_;
    g.pan(bySeconds);
    setGeometry(g);
}

void PrepareModel::dragHandle(Handle handle, double x, double width) {
    const double t = geometry_.time(x, width);
    if (handle == Handle::end) {
        const TimeRange piece = lastPiece();
        replaceLast({piece.lower, movedEnd(piece.lower, piece.upper, t)});
    } else {
        const TimeRange piece = firstPiece();
        replaceFirst({movedStart(piece.lower, piece.upper, t), piece.upper});
    }
    const double now = clock ? clock() : monotonicSeconds();
    if (now - lastGrowth_ > growthInterval) {
        StripGeometry g = geometry_;
        if (g.growIfNearEdge(t)) {
            lastGrowth_ = now;
            setGeometry(g);
        }
    }
}

void PrepareModel::nudgeStart(double by) {
    const TimeRange piece = firstPiece();
    replaceFirst({movedStart(piece.lower, piece.upper, piece.lower + by), piece.upper});
    StripGeometry g = geometry_;
    g.reveal(selection());
    setGeometry(g);
}

void PrepareModel::nudgeLength(double by) {
    const TimeRange piece = lastPiece();
    replaceLast({piece.lower, movedEnd(piece.lower, piece.upper, piece.upper + by)});
    StripGeometry g = geometry_;
    g.reveal(selection());
    setGeometry(g);
}

void PrepareModel::setStart(double t) {
    const TimeRange piece = firstPiece();
    replaceFirst({movedStart(piece.lower, piece.upper, t), piece.upper});
    StripGeometry g = geometry_;
    g.reveal(selection());
    setGeometry(g);
}

void PrepareModel::apply(TimeRange range, bool removing, const QList<TimeRange>& base) {
    if (showsSelectHint_) {
        showsSelectHint_ = false;
        Preferences::shared().set(key(selectHintKey), true);
        emit stateChanged();
        emit changed();
    }
    Pieces result;
    if (removing) {
        result = SelectionSet::subtracting(range, base);
        if (result.isEmpty()) result = SelectionSet::normalized({{range.lower, range.lower + 1}}, floor_, cap_);
    } else {
        result = SelectionSet::adding(range, base, floor_, cap_);
    }
    setSelections(std::move(result));
}

void PrepareModel::selectMeeting(TimeRange meeting) {
    if (!(meeting.lower < cap_ && meeting.upper > floor_)) return;
    setSelections({SelectionRule::clamped(meeting, floor_, cap_, maxPiece)});
    StripGeometry g = geometry_;
    g.visible = StripGeometry::fitted(selection(), g.bounds);
    setGeometry(g);
}

void PrepareModel::scrollOverview(double x, double width) {
    StripGeometry g = geometry_;
    g.scroll(g.overviewTime(x, width));
    setGeometry(g);
}

QStringList PrepareModel::usedStreams() const {
    if (source_.isUpload()) return {QStringLiteral("file")};
    return channels_.streams();
}

void PrepareModel::playFrom(double x, double width) { playFrom(geometry_.time(x, width), std::nullopt); }

void PrepareModel::playFrom(double time, std::optional<TimeRange> window) {
    const TimeRange w = window.value_or(geometry_.visible);
    const QStringList streams = usedStreams();
    if (streams.isEmpty() || !player_) return;
    playback_->setIsPlaying(true);
    playback_->setPlayhead(time);
    [](QPointer<PrepareModel> self, QPointer<PreviewPlayer> player, double t, TimeRange w,
       QStringList streams) -> QCoro::Task<void> {
        auto playing = player->play(t, w, streams);
        const quint64 generation = player->generation();
        co_await std::move(playing);
        if (!self || !player) co_return;
        // A composition that failed leaves nothing loaded; unless a newer play or a stop
        // took over meanwhile, the clock must not go on claiming that something plays.
        if (player->generation() == generation && !player->isLoaded()) {
            self->playback_->setIsPlaying(false);
            self->playback_->setPlayhead(std::nullopt);
        }
    }(QPointer<PrepareModel>(this), QPointer<PreviewPlayer>(player_), time, w, streams);
}

void PrepareModel::togglePlayback() {
    if (playback_->isPlaying()) {
        if (player_) player_->stop();
        playback_->setIsPlaying(false);
        playback_->setPlayhead(std::nullopt);
        return;
    }
    playFrom(playback_->playhead().value_or(selection().lower), std::nullopt);
}

void PrepareModel::extendBack() {
    if (source_.isUpload() || !earliestArchived_) return;
    if (!(*earliestArchived_ < geometry_.bounds.lower - 1)) return;
    if (extendingBack_) return;
    setExtendingBack(true);
    const double newLower = std::max(*earliestArchived_, geometry_.bounds.lower - extensionStep);
    StripGeometry g = geometry_;
    g.extend(newLower);
    floor_ = newLower;
    setGeometry(g);

    if (fillTask_) fillTask_->cancel();
    fillTask_.emplace();
    [](QPointer<PrepareModel> self, CancelToken token, LoadLevels load, TimeRange bounds) -> QCoro::Task<void> {
        auto loading = load(bounds);
        QList<Lane> lanes = co_await std::move(loading);
        if (!self || token.isCancelled() || self->finished_) co_return;
        self->setLanes(std::move(lanes));
        self->setExtendingBack(false);
        self->firstLanesApplied();
        if (self->previewEnabled_ && self->loadTranscript_) self->reloadTranscript();
        if (self->loadEvents_) {
            auto reload = self->reloadEvents(token);
            co_await std::move(reload);
            if (!self) co_return;
        }
        auto filling = self->fillPendingChunks(token);
        co_await std::move(filling);
    }(QPointer<PrepareModel>(this), fillTask_->token(), loadLevels_, geometry_.bounds);
}

void PrepareModel::setLoadingLevels(bool value) { setStateFlag(loadingLevels_, value); }

void PrepareModel::setExtendingBack(bool value) { setStateFlag(extendingBack_, value); }

void PrepareModel::firstLanesApplied() {
    if (firstLanesApplied_) return;
    firstLanesApplied_ = true;
    setLoadingLevels(false);
    dropSilentChannelsOnce();
}

// ---------------------------------------------------------------- texts

QString PrepareModel::durationText(double seconds) {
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
    if (s < 3600) return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

namespace {
const QLocale& koreanLocale() {
    static const QLocale locale(QLocale::Korean, QLocale::SouthKorea);
    return locale;
}
QDateTime localTime(double epochSeconds) { return QDateTime::fromMSecsSinceEpoch(std::llround(epochSeconds * 1000)); }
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
    const QString total = durationText(SelectionSet::totalDuration(selections_));
    if (source_.isUpload()) {
        const auto& placements = source_.plan.placements;
        const QString name = placements.size() == 1 ? QFileInfo(placements.first().url.path()).fileName()
                                                    : QString::number(placements.size()) + QStringLiteral("개 파일");
        return QStringLiteral("📄 ") + name + dot + offsetText(hull.lower) + dash + offsetText(hull.upper) + dot + total;
    }
    QString text = dayClockText(hull.lower) + dash + clockText(hull.upper);
    if (selections_.size() >= 2) text += dot + QString::number(selections_.size()) + QStringLiteral("구간");
    return text + dot + total;
}

// ---------------------------------------------------------------- channels and levels

void PrepareModel::setChannels(const ChannelSelection& channels) {
    if (channels == channels_) return;
    channels_ = channels;
    emit channelsChanged();
    emit changed();
    rebuildDerived();
    if (!isSample_) saveChannels(channels_);
}

std::optional<StreamSignal> PrepareModel::signal(const QString& stream) const {
    for (const StreamSignal& s : signals_)
        if (s.stream == stream) return s;
    return std::nullopt;
}

void PrepareModel::setLanes(QList<Lane> lanes) {
    lanes_ = std::move(lanes);
    emit lanesChanged();
    emit changed();
    deriveSignals();
    rebuildDerived();
}

void PrepareModel::scheduleSignals() { signalsDebounce_.start(); }

void PrepareModel::deriveSignals() {
    QList<StreamSignal> out;
    out.reserve(lanes_.size());
    for (const Lane& lane : lanes_) {
        double weighted = 0;
        double total = 0;
        bool any = false;
        bool measuring = false;
        for (const TimeRange& r : selections_) {
            const StreamScan scan = lane.track.scan(r);
            weighted += r.length() * scan.audibleRatio;
            total += r.length();
            any = any || scan.hasSignal;
            measuring = measuring || scan.measuring;
        }
        const double ratio = std::clamp(total > 0 ? weighted / total : 0.0, 0.0, 1.0);
        out.append(StreamSignal(lane.id, ratio, any, measuring));
    }
    signals_ = std::move(out);
    emit signalsChanged();
    emit changed();
}

void PrepareModel::rebuildDerived() {
    QList<LevelTrack> used;
    QList<TimeRange> spans;
    const QStringList streams = channels_.streams();
    for (const Lane& lane : lanes_) {
        if (source_.isUpload() || streams.contains(lane.id)) used.append(lane.track);
        spans.append(lane.track.recordedSpans());
    }
    detectedSegments_ = SpeechSegments::detect(used, geometry_.bounds, speechThreshold, 3, 1);
    recordedSpans_ = LevelTrack::merged(spans);
    emit derivedChanged();
    indexPreviewLines();
}

void PrepareModel::dropSilentChannelsOnce() {
    if (source_.isUpload() || droppedSilentOnce_) return;
    droppedSilentOnce_ = true;
    const ChannelSelection kept = CaptureStart::droppingSilentChannels(channels_, signals_);
    if (kept != channels_) setChannels(kept);
}

QCoro::Task<void> PrepareModel::fillPendingChunks(CancelToken token) {
    QPointer<PrepareModel> self(this);
    struct Pair {
        QString lane;
        ChunkFile chunk;
    };
    QList<Pair> pairs;
    for (const Lane& lane : lanes_)
        for (const ChunkFile& chunk : lane.track.pending) pairs.append({lane.id, chunk});
    const double origin = selection().lower;
    std::stable_sort(pairs.begin(), pairs.end(), [origin](const Pair& a, const Pair& b) {
        return std::abs(a.chunk.start - origin) < std::abs(b.chunk.start - origin);
    });
    FillPending fill = fillPending_;
    for (const Pair& pair : pairs) {
        if (!self || token.isCancelled() || self->finished_) co_return;
        auto filling = fill(pair.chunk);
        const std::optional<QList<float>> levels = co_await std::move(filling);
        if (!self) co_return;
        if (!levels) continue;
        QList<Lane> lanes = self->lanes_;
        for (Lane& lane : lanes) {
            if (lane.id != pair.lane) continue;
            lane.track.fill(pair.chunk, *levels);
            self->setLanes(std::move(lanes));
            break;
        }
    }
}

std::optional<QString> PrepareModel::uploadDetail() const {
    if (!source_.isUpload() || source_.plan.placements.size() < 2) return std::nullopt;
    QStringList lines;
    if (source_.plan.trackCount() >= 2) lines << QStringLiteral("같은 시각의 파일은 겹쳐서 섞습니다.");
    if (source_.plan.skipped > 60)
        lines << QStringLiteral("사이의 빈 ") + KoreanParticle::attach(durationText(source_.plan.skipped), KoreanParticle::Pair::topic) +
                     QStringLiteral(" 건너뜁니다.");
    QList<UploadLayout::Placement> first;
    for (const auto& p : source_.plan.placements)
        if (p.track == 0) first.append(p);
    std::stable_sort(first.begin(), first.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    QStringList names;
    for (const auto& p : first) names << QFileInfo(p.url.path()).fileName();
    QString order = QStringLiteral("순서: ") + names.mid(0, 3).join(QStringLiteral(" \u2192 "));
    if (names.size() > 3) order += QStringLiteral(" \u2192 \u2026 (%1개)").arg(names.size());
    lines << order;
    return lines.join(QLatin1Char('\n'));
}

ChannelSelection PrepareModel::loadChannels() {
    const auto data = Preferences::shared().dataValue(key(channelsKey));
    const auto stored = data ? ChannelSelection::fromJson(*data) : std::nullopt;
    if (!stored) return {true, true};
    return {stored->mic || !stored->system, stored->system || !stored->mic};
}

void PrepareModel::saveChannels(const ChannelSelection& channels) {
    Preferences::shared().set(key(channelsKey), channels.toJson());
}

// ---------------------------------------------------------------- attendees, keywords and events

void PrepareModel::setAttendees(const QStringList& attendees) {
    if (attendees == attendees_) return;
    attendees_ = attendees;
    emit peopleChanged();
    emit changed();
}

void PrepareModel::setAttendeeEmails(const QMap<QString, QString>& emails) {
    if (emails == attendeeEmails_) return;
    attendeeEmails_ = emails;
    emit peopleChanged();
    emit changed();
}

void PrepareModel::setAttendeeDraft(const QString& draft) {
    if (draft == attendeeDraft_) return;
    attendeeDraft_ = draft;
    emit peopleChanged();
    emit changed();
}

void PrepareModel::setKeywords(const QStringList& keywords) {
    if (keywords == keywords_) return;
    keywords_ = keywords;
    emit peopleChanged();
    emit changed();
}

void PrepareModel::setKeywordDraft(const QString& draft) {
    if (draft == keywordDraft_) return;
    keywordDraft_ = draft;
    emit peopleChanged();
    emit changed();
}

QList<DirectoryEntry> PrepareModel::directorySuggestions() const {
    return SlackDirectory::suggestions(directoryEntries_, attendeeDraft_, asSet(attendees_), 8);
}

QList<DirectoryEntry> PrepareModel::attendeeSuggestions() const {
    QSet<QString> directoryNames;
    for (const DirectoryEntry& e : directorySuggestions()) directoryNames.insert(e.name);
    QList<DirectoryEntry> out;
    for (const RecentNames::Person& p : recentNames_.suggestions(attendeeDraft_, asSet(attendees_), 5))
        if (!directoryNames.contains(p.name)) out.append(DirectoryEntry{p.name, p.email, p.email});
    return out;
}

void PrepareModel::pickDirectoryEntry(const DirectoryEntry& entry) {
    QStringList attendees = attendees_;
    if (!attendees.contains(entry.name)) attendees.append(entry.name);
    QMap<QString, QString> emails = attendeeEmails_;
    emails.insert(entry.name, entry.email);
    setAttendees(attendees);
    setAttendeeEmails(emails);
    setAttendeeDraft(QString());
}

int PrepareModel::eligibleKeywordCount() const {
    return int(std::count_if(keywords_.begin(), keywords_.end(), [](const QString& k) { return Keyterm::isEligible(k); }));
}

QCoro::Task<std::optional<MeetingEventLookup>> PrepareModel::reloadEvents() { return reloadEvents(CancelToken{}); }

QCoro::Task<std::optional<MeetingEventLookup>> PrepareModel::reloadEvents(CancelToken token) {
    if (!loadEvents_) co_return std::nullopt;
    QPointer<PrepareModel> self(this);
    LoadEvents load = loadEvents_;
    auto loading = load(geometry_.bounds);
    const MeetingEventLookup lookup = co_await std::move(loading);
    if (!self || token.isCancelled() || self->finished_) co_return std::nullopt;
    switch (lookup.kind) {
    case MeetingEventLookup::Kind::needsReauth:
        self->calendarNeedsReauth_ = true;
        self->calendarAPIDisabled_ = false;
        break;
    case MeetingEventLookup::Kind::apiDisabled:
        self->calendarNeedsReauth_ = false;
        self->calendarAPIDisabled_ = true;
        break;
    case MeetingEventLookup::Kind::unavailable:
        co_return lookup;
    case MeetingEventLookup::Kind::events: {
        self->calendarNeedsReauth_ = false;
        self->calendarAPIDisabled_ = false;
        QList<MeetingEvent> events = lookup.events;
        std::stable_sort(events.begin(), events.end(), [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
        self->events_ = std::move(events);
        break;
    }
    }
    emit self->eventsChanged();
    emit self->changed();
    if (lookup.kind == MeetingEventLookup::Kind::events) self->applyMeetingEvent();
    co_return lookup;
}

void PrepareModel::applyMeetingEvent() {
    if (events_.isEmpty() && !autofill_) return;
    const TimeRange hull = selection();
    const std::optional<MeetingEvent> primary = MeetingEventRule::primary(events_, hull.lower, hull.upper);
    QStringList base = attendees_;
    if (!autofill_ && selfEntry_ && attendees_ == QStringList{selfEntry_->name}) base.clear();
    const auto result = MeetingEventRule::apply(primary, base, keywords_, autofill_, directoryEntries_);
    if (!result) return;
    autofillEvent_ = primary;
    autofill_ = result->autofill;
    setAttendees(result->attendees);
    setKeywords(result->keywords);
    if (primary) mergeEventEmails(*primary);
    ensureSelfAttendee();
    rememberFilled();
}

void PrepareModel::mergeEventEmails(const MeetingEvent& event) {
    QMap<QString, QString> emails = attendeeEmails_;
    const auto found = MeetingEventRule::attendeeEmails(event, directoryEntries_);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (!emails.contains(it.key())) emails.insert(it.key(), it.value());
    setAttendeeEmails(emails);
}

void PrepareModel::ensureSelfAttendee() {
    if (!selfEntry_) return;
    const QString own = selfEntry_->email.toLower();
    for (auto it = attendeeEmails_.cbegin(); it != attendeeEmails_.cend(); ++it)
        if (attendees_.contains(it.key()) && it.value().toLower() == own) return;
    if (!attendees_.contains(selfEntry_->name)) {
        const bool wasFilled = autofill_ && attendees_ == autofill_->attendees;
        QStringList attendees = attendees_;
        attendees.append(selfEntry_->name);
        setAttendees(attendees);
        if (wasFilled) autofill_->attendees = attendees_;
    }
    QMap<QString, QString> emails = attendeeEmails_;
    emails.insert(selfEntry_->name, selfEntry_->email);
    setAttendeeEmails(emails);
}

void PrepareModel::rememberFilled() {
    if (autofill_ && autofill_->attendees != attendees_) autofill_->attendees = attendees_;
}

void PrepareModel::refillNamesFromDirectory() {
    if (!autofillEvent_ || !autofill_ || attendees_ != autofill_->attendees) return;
    const QStringList names = MeetingEventRule::attendeeNames(*autofillEvent_, directoryEntries_);
    if (names.isEmpty() || names == attendees_) return;
    setAttendees(names);
    autofill_->attendees = names;
    mergeEventEmails(*autofillEvent_);
    ensureSelfAttendee();
    rememberFilled();
}

void PrepareModel::setDirectoryEntries(const QList<DirectoryEntry>& entries) {
    if (entries == directoryEntries_) return;
    directoryEntries_ = entries;
    emit peopleChanged();
    emit changed();
    refillNamesFromDirectory();
}

void PrepareModel::attachDirectory(DirectoryService& service) {
    if (!service.refreshing() && !service.cache().isFresh(QDateTime::currentDateTimeUtc())) service.refreshIfStale();
    adoptDirectory(service.entries());
    QObject::disconnect(directoryConnection_);
    QPointer<DirectoryService> source(&service);
    directoryConnection_ = connect(
        &service, &DirectoryService::entriesChanged, this,
        [this, source] {
            if (source) adoptDirectory(source->entries());
        },
        Qt::QueuedConnection);
}

void PrepareModel::adoptDirectory(const QList<DirectoryEntry>& entries) {
    setDirectoryEntries(entries);
    if (isSample_) return;
    if (!entries.isEmpty()) {
        RecentNames recent = loadRecentNames();
        if (recent.adoptLegacy(entries)) {
            saveRecentNames(recent);
            recentNames_ = recent;
            emit peopleChanged();
            emit changed();
        }
    }
    resolveSelf(entries);
}

void PrepareModel::resolveSelf(const QList<DirectoryEntry>& entries) {
    if (selfEntry_ || entries.isEmpty()) return;
    SelfEmail read = selfEmail ? selfEmail : SelfEmail([] { return GoogleAuth::shared().email(); });
    [](QPointer<PrepareModel> self, SelfEmail read, QList<DirectoryEntry> entries) -> QCoro::Task<void> {
        if (!self || self->selfEntry_) co_return;
        auto reading = read();
        const std::optional<QString> email = co_await std::move(reading);
        if (!self || !email || email->toLower().isEmpty()) co_return;
        const QString wanted = email->toLower();
        for (const DirectoryEntry& e : entries) {
            if (e.email.toLower() != wanted) continue;
            self->selfEntry_ = e;
            self->ensureSelfAttendee();
            break;
        }
    }(QPointer<PrepareModel>(this), std::move(read), entries);
}

RecentNames PrepareModel::loadRecentNames() {
    const auto data = Preferences::shared().dataValue(key(recentNamesKey));
    if (!data) return {};
    return RecentNames::fromJson(*data).value_or(RecentNames{});
}

void PrepareModel::saveRecentNames(const RecentNames& names) {
    Preferences::shared().set(key(recentNamesKey), names.toJson());
}

QList<RecentNames::Person> PrepareModel::linkedPeople(const QStringList& attendees, const QMap<QString, QString>& emails) {
    QList<RecentNames::Person> people;
    for (const QString& name : attendees) {
        const auto it = emails.constFind(name);
        if (it != emails.cend()) people.append({name, *it});
    }
    return people;
}

// ---------------------------------------------------------------- preview transcript

bool PrepareModel::passesStreamFilter(const PreviewLine& line) const {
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
    std::stable_sort(lines.begin(), lines.end(), [](const PreviewLine& a, const PreviewLine& b) { return a.start < b.start; });
    QList<std::pair<double, double>> spans;
    spans.reserve(lines.size());
    for (const PreviewLine& line : lines) spans.append({line.start, line.end});
    speechSegments_ = SpeechSegments::splitAtQuiet(detectedSegments_, spans, geometry_.bounds, previewQuietGap);
    QHash<qint64, QList<PreviewLine>> bySegment;
    qsizetype cursor = 0;
    for (const SpeechSegment& segment : speechSegments_) {
        while (cursor < lines.size() && lines[cursor].start < segment.range.lower) ++cursor;
        QList<PreviewLine> collected;
        for (qsizetype i = cursor; i < lines.size() && lines[i].start < segment.range.upper; ++i) collected.append(lines[i]);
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
    if (!loadTranscript_) return;
    const TimeRange bounds = geometry_.bounds;
    cancelPreviewTask();
    previewTask_.emplace();
    [](QPointer<PrepareModel> self, CancelToken token, LoadTranscript load, TimeRange bounds) -> QCoro::Task<void> {
        auto loading = load(bounds);
        TranscriptTrack track = co_await std::move(loading);
        if (!self || token.isCancelled() || self->finished_) co_return;
        self->setPreviewLines(std::move(track.lines));
        self->previewPending_ = std::move(track.pending);
        self->previewWindow_ = bounds;
        emit self->previewChanged();
        emit self->changed();
    }(QPointer<PrepareModel>(this), previewTask_->token(), loadTranscript_, bounds);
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
    cancelPreviewTask();
    const TimeRange window = previewTargetWindow();
    const QStringList streams = usedStreams();
    if (streams.isEmpty() || !player_) return;
    if (!transcribePreview) {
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
       TranscribePreview transcribe, TimeRange window, QStringList streams) -> QCoro::Task<void> {
        std::optional<QList<PreviewLine>> lines;
        std::optional<QString> failure;
        bool cancelledByError = false;
        try {
            auto composing = compose(window, streams);
            AudioComposition audio = co_await std::move(composing);
            if (!token.isCancelled()) {
                auto transcribing = transcribe(std::move(audio), window);
                lines = co_await std::move(transcribing);
            }
        } catch (const CancelledError&) {
            cancelledByError = true;
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (!self) co_return;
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
        self->setPreviewLines(std::move(*lines));
        self->previewWindow_ = window;
        self->setPreviewBusy(false);
        emit self->previewChanged();
        emit self->changed();
    }(QPointer<PrepareModel>(this), previewTask_->token(), run, player_->compose(), transcribePreview, window, streams);
}

QList<PreviewLine> PrepareModel::selectionPreviewLines() const {
    QList<PreviewLine> out;
    for (const PreviewLine& line : previewLines_)
        if (passesStreamFilter(line) && SelectionSet::contains(selections_, line.start)) out.append(line);
    return out;
}

int PrepareModel::selectedPendingCount() const {
    return int(std::count_if(previewPending_.begin(), previewPending_.end(), [this](const ChunkFile& c) {
        return SelectionSet::overlaps(selections_, {c.start, c.start + c.length});
    }));
}

bool PrepareModel::previewIsStale() const {
    if (loadTranscript_ || !previewWindow_) return false;
    const TimeRange wanted = previewTargetWindow();
    const double overlap = std::max(0.0, std::min(wanted.upper, previewWindow_->upper) - std::max(wanted.lower, previewWindow_->lower));
    return overlap < (wanted.upper - wanted.lower) * 0.5;
}

// ---------------------------------------------------------------- audio-only save and debrief upload

QString PrepareModel::suggestedAudioFileName() const {
    if (source_.isUpload()) {
        const auto& placements = source_.plan.placements;
        QString name = QStringLiteral("녹음");
        if (!placements.isEmpty()) {
            const QString file = QFileInfo(placements.first().url.path()).fileName();
            const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
            name = dot > 0 ? file.left(dot) : file;
        }
        return name + QStringLiteral(" 구간.m4a");
    }
    return localTime(selection().lower).toString(QStringLiteral("yyyy-MM-dd HHmm")) + QStringLiteral(" 녹음.m4a");
}

QString PrepareModel::debriefTitle() const {
    const QDateTime at = source_.isUpload() ? QDateTime::currentDateTime() : localTime(selection().lower);
    return QStringLiteral("회의 ") + at.toString(QStringLiteral("yyyy-MM-dd HHmm"));
}

void PrepareModel::reportFailure(const std::exception& e) {
    const QString text = errorText(e);
    DebugLog::shared().record(QStringLiteral("범위 창 작업 실패: ") + text);
    if (showError) showError(text);
}

void PrepareModel::saveAudioOnly(const QString& path) {
    if (!saveAudio) return;
    setSavingAudio(true);
    [](QPointer<PrepareModel> self, SaveAudio save, Pieces pieces, ChannelSelection channels,
       QString path) -> QCoro::Task<void> {
        // The audio goes to a hidden sibling first and replaces the chosen file only once
        // it is complete, so a failed save leaves an earlier file of that name as it was.
        const QFileInfo target(path);
        const QString partial = target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() + QLatin1Char('-')
                                + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a");
        std::exception_ptr failure;
        bool cancelled = false;
        try {
            auto saving = save(pieces, channels, partial);
            co_await std::move(saving);
            if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
                throw FileSystemError::moving(partial, path, QString::fromLocal8Bit(std::strerror(errno)));
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (cancelled || failure) QFile::remove(partial);
        if (!self) co_return;
        if (!cancelled && !failure) {
            QString line = QStringLiteral("음성만 저장: %1초").arg(qint64(SelectionSet::totalDuration(pieces)));
            if (pieces.size() >= 2) line += QStringLiteral(" %1개 구간").arg(pieces.size());
            DebugLog::shared().record(line);
            if (self->revealFile) self->revealFile(path);
        }
        self->setSavingAudio(false);
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                self->reportFailure(e);
            } catch (...) {
            }
        }
    }(QPointer<PrepareModel>(this), saveAudio, selections_, channels_, path);
}

void PrepareModel::useDebriefUpload(std::shared_ptr<DebriefUpload> upload) {
    if (!upload) {
        uploadToDebrief = nullptr;
        return;
    }
    uploadToDebrief = [upload](QString path, QString title) { return upload->send(std::move(path), std::move(title)); };
}

void PrepareModel::promptSaveAudioOnly() {
    if (!saveAudio || savingAudio_ || sendingDebrief_ || finished_ || !chooseSavePath) return;
    QPointer<PrepareModel> self(this);
    chooseSavePath(suggestedAudioFileName(), [self](QString path) {
        if (self && !path.isEmpty()) self->saveAudioOnly(path);
    });
}

void PrepareModel::sendDebrief() {
    if (!saveAudio || !uploadToDebrief) return;
    if (savingAudio_ || sendingDebrief_ || finished_) return;
    setSendingDebrief(true);
    [](QPointer<PrepareModel> self, SaveAudio save, UploadToDebrief upload, Pieces pieces, ChannelSelection channels,
       QString title) -> QCoro::Task<void> {
        // A fresh private folder that nobody else can have prepared: it must not exist yet.
        const QString folder = QDir::tempPath() + QStringLiteral("/debrief-")
                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        std::exception_ptr failure;
        bool cancelled = false;
        bool made = false;
        try {
            made = QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            if (!made) throw FileSystemError::makingFolder(folder);
            const QString file = folder + QLatin1Char('/') + title + QStringLiteral(".m4a");
            auto saving = save(pieces, channels, file);
            co_await std::move(saving);
            auto uploading = upload(file, title);
            co_await std::move(uploading);
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (made) removeRecursively(folder);
        if (!self) co_return;
        self->setSendingDebrief(false);
        if (!cancelled && !failure) {
            // The window closes: the notice says where the audio went.
            if (self->showNotice)
                self->showNotice(QStringLiteral("Tessavin에 보냈습니다"),
                                 QStringLiteral("\u201C") + title + QStringLiteral("\u201D 음성을 본인 Slack 계정으로 ") +
                                     KoreanParticle::attach(QStringLiteral("Tessavin 봇 DM"), QStringLiteral("에")) +
                                     QStringLiteral(" 올렸습니다. 화자 매핑과 회의록은 Slack의 그 DM에서 이어집니다."));
            if (!self->finished_) {
                self->finished_ = true;
                self->close();
            }
            co_return;
        }
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                self->reportFailure(e);
            } catch (...) {
            }
        }
    }(QPointer<PrepareModel>(this), saveAudio, uploadToDebrief, selections_, channels_, debriefTitle());
}

} // namespace vt
