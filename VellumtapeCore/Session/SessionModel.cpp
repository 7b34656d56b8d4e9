/*
 * Holds the state of one recording session: its lines, speaker names, excluded lines, playback
 * position and speaker draft. Edits go through setters that publish; the changed signal leads to
 * keepSoon, which stores the transcript in the session folder while keeping is on and the phase is
 * ready. Playback has its own signal and runs on a player or, without one, on a timer alone.
 * Exports and the send payload are derived from the same lines and cut ranges at the time of the
 * call. cleanup ends the session, and the folder goes once no export holds it.
 */
#include "VellumtapeCore/Session/SessionModel.h"

#include "VellumtapeCore/CaptureFlow/WorkingFolders.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Session/SpeakerDraftParser.h"
#include "VellumtapeCore/Session/SpeakerDraftPrompt.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Support/TextUnicode.h"
#include "VellumtapeCore/Transcription/TranscriptBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace vt {

SessionServices& SessionServices::shared() {
    static SessionServices services;
    return services;
}

QString SessionQuestions::appVersion() const { return Config::versionOrDev(); }

SpeakerDraftClient SessionQuestions::draftClient() const { return SpeakerDraftClient(); }

bool SessionQuestions::speakerDraftEnabled() const { return SpeakerDraftSettings::isEnabled(Preferences::shared()); }

// Answers come from the injected object when one is set, else from one default instance shared by
// all models.
const SessionQuestions& SessionModel::questions() const {
    static const SessionQuestions own;
    return services_.questions ? *services_.questions : own;
}

// The working folder's fate, shared with the exports that read from it: it is deleted when
// the window has closed and no export holds it any more, whichever comes last.
struct SessionFolderKeeper {
    QString path;
    // Number of live handles from holdFolder. It is a plain int without a lock, so handles must be
    // taken and released on one thread.
    int holds = 0;
    bool deleteRequested = false;
    bool deleted = false;

    // Runs at cleanup and at each release of a hold, so either may come last. The deleted flag is
    // set before the path check, which means a refused folder is logged once and not tried again.
    void deleteIfDue() {
        if (!deleteRequested || holds > 0 || deleted) return;
        deleted = true;
        if (!SessionModel::isDeletableSessionFolder(path)) {
            DebugLog::shared().record(QStringLiteral("세션 폴더를 지우지 않음 (허용된 위치 밖): ") + path);
            return;
        }
        removeRecursively(path); // never through a symlink; a failure (already gone) is ignored
    }
};

namespace {

QString formatLocal(const QDateTime& t, const QString& pattern) { return t.toLocalTime().toString(pattern); }

} // namespace

SessionModel::SessionModel(QString sessionDirectory, QString audioURL, QDateTime captureStart, QDateTime captureEnd,
                           bool isSample, std::optional<double> fallbackDuration, QObject* parent)
    : QObject(parent), sessionDirectory_(std::move(sessionDirectory)), audioURL_(std::move(audioURL)),
      captureStart_(std::move(captureStart)), captureEnd_(std::move(captureEnd)), isSample_(isSample),
      fallbackDuration_(fallbackDuration), services_(SessionServices::shared()) {
    // Shared rather than owned, because an export's hold can outlive the model and still has to
    // find the path and the counters.
    keeper_ = std::make_shared<SessionFolderKeeper>();
    keeper_->path = sessionDirectory_;
    timer_ = new QTimer(this);
    timer_->setInterval(int(clockInterval * 1000));
    connect(timer_, &QTimer::timeout, this, &SessionModel::tick);
    // Edits in one turn of the event loop are kept in one write.
    keepTimer_ = new QTimer(this);
    keepTimer_->setSingleShot(true);
    keepTimer_->setInterval(0);
    connect(keepTimer_, &QTimer::timeout, this, &SessionModel::keepNow);
    // Whatever emits changed also reaches keepSoon, which decides for itself whether there is
    // something to store.
    connect(this, &SessionModel::changed, this, &SessionModel::keepSoon);
    loadPlayer();
}

// A write still waiting on the timer is done now, since the timer dies with the model. The folder
// stays: cleanup alone requests its deletion, so a model destroyed without it leaves its kept
// transcript for a later reopen.
SessionModel::~SessionModel() {
    if (keepTimer_->isActive()) keepNow();
    if (draftTask_) draftTask_->cancel();
    if (player_) player_->stop();
}

// MARK: published setters

void SessionModel::setAudioURL(const QString& path) {
    if (audioURL_ == path) return;
    audioURL_ = path;
    publish();
}

void SessionModel::setCaptureStart(const QDateTime& value) {
    if (captureStart_ == value) return;
    captureStart_ = value;
    publish();
    emit captureStartChanged();
}

void SessionModel::setCaptureEnd(const QDateTime& value) {
    if (captureEnd_ == value) return;
    captureEnd_ = value;
    publish();
}

void SessionModel::setPhase(const Phase& value) {
    phase_ = value;
    publish();
}

void SessionModel::setDriveAudioFileId(const std::optional<QString>& value) {
    driveAudioFileId_ = value;
    publish();
}

void SessionModel::setUtterances(const QList<Utterance>& value) {
    utterances_ = value;
    indexLines();
    publish();
}

// Rebuilds what is derived from the lines, so it must follow every replacement of utterances_, as
// in setUtterances and reopen. Otherwise speaker numbers would refer to old lines, and
// rawCurrentIndex could run a binary search over unsorted starts. Lines with equal starts still
// count as ordered.
void SessionModel::indexLines() {
    speakerIds_ = TranscriptBuilder::speakerIds(utterances_);
    speakerIndexes_.clear();
    for (qsizetype i = 0; i < speakerIds_.size(); ++i) speakerIndexes_.insert(speakerIds_[i], int(i));
    startsInOrder_ = std::is_sorted(utterances_.cbegin(), utterances_.cend(),
                                    [](const Utterance& a, const Utterance& b) { return a.start < b.start; });
}

void SessionModel::setSpeakerName(const QString& speakerId, const QString& name) {
    // An empty name means "no name": the entry is removed, and displayName falls back to the
    // numbered label.
    if (name.isEmpty()) {
        removeSpeakerName(speakerId);
        return;
    }
    speakerNames_.insert(speakerId, name);
    publish();
}

void SessionModel::removeSpeakerName(const QString& speakerId) {
    speakerNames_.remove(speakerId);
    publish();
}

void SessionModel::setAttendees(const QStringList& value) {
    attendees_ = value;
    publish();
}

void SessionModel::setKeywords(const QStringList& value) {
    keywords_ = value;
    publish();
}

void SessionModel::setAttendeeEmails(const QMap<QString, QString>& value) {
    attendeeEmails_ = value;
    publish();
}

void SessionModel::setEventTitle(const std::optional<QString>& value) {
    eventTitle_ = value;
    publish();
}

void SessionModel::markCoachRenamed() {
    // The coach exists for the sample session alone, and a step that is already done does not
    // publish again.
    if (!isSample_ || coach_.renamed) return;
    coach_.renamed = true;
    publish();
}

void SessionModel::markCoachPlayed() {
    if (!isSample_ || coach_.played) return;
    coach_.played = true;
    publish();
}

void SessionModel::raiseNudgeTick() {
    ++nudgeTick_;
    publish();
}

void SessionModel::setPlaying(bool playing) {
    if (isPlaying_ == playing) return;
    isPlaying_ = playing;
    emit playbackChanged();
}

// Moves the shown position without seeking the player; callers that want a seek do that
// themselves. It emits playbackChanged and not changed, so clock ticks do not lead to transcript
// writes.
void SessionModel::setCurrentTime(double t) {
    currentTime_ = t;
    emit playbackChanged();
}

// MARK: playback

void SessionModel::loadPlayer() {
    // Called again before playing, skipping and ending a scrub, so a recording that could not be
    // opened earlier gets another try. A player that exists is kept.
    if (player_) return;
    if (services_.makePlayer) player_ = services_.makePlayer(audioURL_);
    const double before = duration_;
    if (player_) duration_ = player_->duration();
    else duration_ = fallbackDuration_.value_or(0);
    // The length feeds the cut ranges as well as the playhead, so a change of it is published like
    // an edit.
    if (duration_ != before) publish();
}

// NaN and negative times become 0. The upper bound applies once a length is known: with a duration
// of 60, 75 becomes 60, while with a duration of 0 it stays 75.
double SessionModel::clamp(double t) const {
    double v = std::isnan(t) ? 0 : std::max(t, 0.0);
    if (duration_ > 0) v = std::min(v, duration_);
    return v;
}

// Hours appear from 3600 seconds on and are not padded: 59 gives 00:59, 3725 gives 1:02:05.
QString SessionModel::timeString(double seconds) {
    const qint64 s = SpeakerDraftPrompt::wholeSeconds(seconds);
    if (s < 3600) return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

void SessionModel::togglePlayback() {
    if (isPlaying_) {
        pause();
        return;
    }
    // At or past the end, playback starts over from 0 instead of stopping again at once.
    play(currentTime_ >= duration_ ? 0 : currentTime_);
}

void SessionModel::play(double from) {
    // Must come before clamp, because opening the player can change the duration that clamp uses.
    loadPlayer();
    playheadMoved_ = true;
    const double t = clamp(from);
    setCurrentTime(t);
    if (player_) {
        player_->setCurrentTime(t);
        player_->play();
        setPlaying(true);
        startClock();
    } else if (duration_ > 0) {
        // Without a player but with a known length, the playhead is moved by tick alone. With
        // neither, the position is set and nothing starts.
        setPlaying(true);
        startClock();
    }
}

void SessionModel::pause() {
    if (player_) player_->pause();
    setPlaying(false);
    stopClock();
}

void SessionModel::skip(double by) {
    // Remembered first so that a skip during playback ends in play, which seeks and restarts the
    // clock, while a skip during a pause just moves the position. Going back 10 from second 4
    // lands on 0.
    const bool wasPlaying = isPlaying_;
    loadPlayer();
    playheadMoved_ = true;
    const double t = clamp(currentTime_ + by);
    setCurrentTime(t);
    if (player_) player_->setCurrentTime(t);
    if (wasPlaying) play(t);
}

void SessionModel::beginScrub() {
    // Read before pause, which clears isPlaying_; in the other order playback would not resume in
    // endScrub.
    resumeAfterScrub_ = isPlaying_;
    if (isPlaying_) pause();
    isScrubbing_ = true;
    emit playbackChanged();
}

void SessionModel::scrub(double to) {
    // The player is not touched while dragging; endScrub seeks once to the final position.
    playheadMoved_ = true;
    setCurrentTime(clamp(to));
}

void SessionModel::endScrub() {
    // Cleared before play is called, since tick ignores the clock while a scrub is on.
    isScrubbing_ = false;
    const double t0 = currentTime_;
    const bool resume = resumeAfterScrub_;
    loadPlayer();
    playheadMoved_ = true;
    // Clamped again because loadPlayer may just have learned another duration.
    const double t = clamp(t0);
    setCurrentTime(t);
    if (player_) player_->setCurrentTime(t);
    if (resume) play(t);
    resumeAfterScrub_ = false;
}

void SessionModel::startClock() {
    timer_->stop();
    timer_->start();
}

void SessionModel::stopClock() { timer_->stop(); }

void SessionModel::tick() {
    // With a player, its own position is the truth and the timer merely copies it. The position is
    // copied before the end is checked, so the last value shown is the one the player stopped at.
    if (player_) {
        if (isScrubbing_) return;
        setCurrentTime(player_->currentTime());
        if (!player_->isPlaying()) {
            setPlaying(false);
            stopClock();
        }
        return;
    }
    // Without a player, each tick advances the position by one clock interval.
    if (!isPlaying_ || isScrubbing_) return;
    const double t = currentTime_ + clockInterval;
    if (t >= duration_) {
        // The position lands exactly on the duration, which togglePlayback recognizes as the end
        // and answers with a restart from 0.
        setCurrentTime(duration_);
        setPlaying(false);
        stopClock();
    } else {
        setCurrentTime(t);
    }
}

// MARK: speakers

QString SessionModel::displayName(const QString& speakerId) const {
    // A given name wins, then a number by the speaker's place in speakerIds_, then the raw id for
    // a speaker that no line has. The place counts from 0 and the label from 1, so the second
    // speaker becomes "화자 2".
    const QString name = speakerNames_.value(speakerId);
    if (!name.isEmpty()) return name;
    const auto it = speakerIndexes_.constFind(speakerId);
    if (it == speakerIndexes_.constEnd()) return speakerId;
    return QStringLiteral("화자 ") + QString::number(*it + 1);
}

// An id that is not in the lines gets 0, the same index as the first speaker.
int SessionModel::speakerIndex(const QString& speakerId) const { return speakerIndexes_.value(speakerId, 0); }

void SessionModel::noteSpeakerNamed() { record(UsageEventKind::speakerNamed); }

// MARK: deleted lines

QSet<QUuid> SessionModel::keepingOneLineInSample(QSet<QUuid> ids) const {
    // Trims the set so that a sample session keeps at least one line. With lines A, B, C and A
    // already excluded, the set {B, C} would empty the transcript, so B is taken out and C alone
    // is excluded. The set {B} passes whole, as C remains. Other sessions may exclude everything.
    if (!isSample_ || ids.isEmpty()) return ids;
    std::optional<QUuid> firstKeptInSet;
    for (const Utterance& u : utterances_) {
        if (excluded_.contains(u.id)) continue;
        if (!ids.contains(u.id)) return ids; // a kept line remains outside the set
        if (!firstKeptInSet) firstKeptInSet = u.id;
    }
    if (firstKeptInSet) ids.remove(*firstKeptInSet);
    return ids;
}

void SessionModel::exclude(const QUuid& id) { excludeAll({id}); }

void SessionModel::excludeAll(const QSet<QUuid>& ids) {
    const QSet<QUuid> allowed = keepingOneLineInSample(ids);
    // Reached with an empty set when a sample's last kept line was the only one asked for; nothing
    // changes and nothing is published.
    if (allowed.isEmpty()) return;
    excluded_.unite(allowed);
    publish();
}

void SessionModel::restore(const TranscriptEdit::ExcludedGroup& group) {
    excluded_ = TranscriptEdit::restoring(excluded_, group, utterances_);
    publish();
}

QList<Utterance> SessionModel::keptUtterances() const {
    QList<Utterance> kept;
    kept.reserve(utterances_.size());
    for (const Utterance& u : utterances_)
        if (!excluded_.contains(u.id)) kept.append(u);
    return kept;
}

int SessionModel::keptCount() const {
    int n = 0;
    for (const Utterance& u : utterances_) n += excluded_.contains(u.id) ? 0 : 1;
    return n;
}

// The one source of cuts for the text export, the send payload and the audio export, so their
// times agree. It is computed anew at each call and follows every edit.
QList<TimeRange> SessionModel::cutRanges() const {
    return TranscriptEdit::cutRanges(utterances_, excluded_, duration_);
}

QList<TranscriptEdit::ExcludedGroup> SessionModel::excludedGroups() const {
    return TranscriptEdit::excludedGroups(utterances_, excluded_);
}

// MARK: current line

std::optional<qsizetype> SessionModel::rawCurrentIndex() const {
    // Before the first play, skip or scrub no line counts as current, even though the position 0
    // may lie on one.
    if (!isPlaying_ && !playheadMoved_) return std::nullopt;
    // The last line started by the playhead.
    if (startsInOrder_) {
        // Finds the first line that starts after the playhead plus tolerance; the line before it
        // is current. With starts 0, 5, 12 and a sum of 7 the search stops at index 2 and the
        // result is 1. If the search stops at the first line, no line has begun yet.
        const auto it = std::upper_bound(utterances_.cbegin(), utterances_.cend(), currentTime_ + currentLineTolerance,
                                         [](double t, const Utterance& u) { return t < u.start; });
        if (it == utterances_.cbegin()) return std::nullopt;
        return qsizetype(it - utterances_.cbegin()) - 1;
    }
    // With unordered starts the list is walked from its end, so the winner is the last matching
    // line in list order, which need not have the latest start.
    for (qsizetype i = utterances_.size() - 1; i >= 0; --i)
        if (utterances_[i].start <= currentTime_ + currentLineTolerance) return i;
    return std::nullopt;
}

std::optional<QUuid> SessionModel::currentUtteranceID() const {
    // Shares the raw index with currentExcludedGroupID, and the exclusion test is reversed there.
    // At most one of the two gives an id for a given position.
    const auto i = rawCurrentIndex();
    if (!i || excluded_.contains(utterances_[*i].id)) return std::nullopt;
    return utterances_[*i].id;
}

std::optional<QUuid> SessionModel::currentExcludedGroupID() const {
    const auto i = rawCurrentIndex();
    if (!i || !excluded_.contains(utterances_[*i].id)) return std::nullopt;
    // A group covers the line indexes from lower up to but not including upper.
    for (const auto& g : excludedGroups())
        if (g.lower <= *i && *i < g.upper) return g.id;
    return std::nullopt;
}

std::optional<QString> SessionModel::scrollTargetID() const {
    // A playhead on an excluded line has no row of its own, so the target becomes the gap of its
    // group. The prefixes keep the two kinds of id apart.
    if (const auto id = currentUtteranceID()) return QStringLiteral("row-") + id->toString(QUuid::WithoutBraces).toUpper();
    if (const auto id = currentExcludedGroupID())
        return QStringLiteral("gap-") + id->toString(QUuid::WithoutBraces).toUpper();
    return std::nullopt;
}

// MARK: exports and sending

QString SessionModel::exportText(ExportFormat format) const {
    QStringList lines;
    if (format == ExportFormat::plain) {
        for (const Utterance& u : utterances_)
            if (!excluded_.contains(u.id)) lines.append(displayName(u.speakerId) + QStringLiteral(": ") + u.text);
        // The text ends with a newline even when no line is kept, in which case it is just that
        // newline.
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    lines.append(QStringLiteral("녹음: ") + formatLocal(captureStart_, QStringLiteral("yyyy-MM-dd HH:mm")) +
                 QStringLiteral(" ~ ") + formatLocal(captureEnd_, QStringLiteral("HH:mm")));
    if (!attendees_.isEmpty()) lines.append(QStringLiteral("참석자: ") + attendees_.join(QStringLiteral(", ")));
    if (!keywords_.isEmpty()) lines.append(QStringLiteral("키워드: ") + keywords_.join(QStringLiteral(", ")));
    // Gives the blank line between the header and the transcript.
    lines.append(QString());
    const QList<TimeRange> cuts = cutRanges();
    for (const Utterance& u : utterances_) {
        if (excluded_.contains(u.id)) continue;
        // Start times are shifted by the cut ranges, so they refer to the recording without its
        // excluded stretches and not to the source file.
        lines.append(QStringLiteral("[") + timeString(TranscriptEdit::shifted(u.start, cuts)) + QStringLiteral("] ") +
                     displayName(u.speakerId) + QStringLiteral(": ") + u.text);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Excluded lines are left out of both the text and the line array. Attendees, keywords and event
// title are inserted only when they are not empty, so a receiver must accept their absence.
QJsonObject SessionModel::sendPayload(const QString& userEmail) const {
    const QList<TimeRange> cuts = cutRanges();
    QJsonArray lines;
    for (const Utterance& u : utterances_) {
        if (excluded_.contains(u.id)) continue;
        lines.append(QJsonObject{{QStringLiteral("speaker"), displayName(u.speakerId)},
                                 {QStringLiteral("start"), TranscriptEdit::shifted(u.start, cuts)},
                                 {QStringLiteral("end"), TranscriptEdit::shifted(u.end, cuts)},
                                 {QStringLiteral("text"), u.text}});
    }
    // The Z is literal text in the pattern, so the conversion to UTC has to come first. A capture
    // at 09:30 in a UTC+9 zone is sent as 00:30, while the header inside transcript_text keeps the
    // local 09:30.
    const auto iso = [](const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); };
    QJsonObject payload{{QStringLiteral("transcript_text"), exportText(ExportFormat::timestamped)},
                        {QStringLiteral("utterances"), lines},
                        {QStringLiteral("capture_start"), iso(captureStart_)},
                        {QStringLiteral("capture_end"), iso(captureEnd_)},
                        {QStringLiteral("user_email"), userEmail},
                        {QStringLiteral("app_version"),
                         questions().appVersion()}};
    if (!attendees_.isEmpty()) payload.insert(QStringLiteral("attendees"), QJsonArray::fromStringList(attendees_));
    if (!keywords_.isEmpty()) payload.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(keywords_));
    if (eventTitle_ && !eventTitle_->isEmpty()) payload.insert(QStringLiteral("event_title"), *eventTitle_);
    return payload;
}

// Follows the order of the attendees and skips those without a known address, so it can be shorter
// than the attendee list.
QList<QPair<QString, QString>> SessionModel::recipients() const {
    QList<QPair<QString, QString>> out;
    for (const QString& name : attendees_) {
        const auto it = attendeeEmails_.constFind(name);
        if (it != attendeeEmails_.constEnd()) out.append({name, *it});
    }
    return out;
}

QStringList SessionModel::unusedAttendees() const {
    // Compares names exactly, so an attendee drops out of the suggestions only when a speaker
    // bears the identical text.
    QSet<QString> used;
    for (const QString& n : speakerNames_) used.insert(n);
    QStringList out;
    for (const QString& a : attendees_)
        if (!used.contains(a)) out.append(a);
    return out;
}

void SessionModel::record(UsageEventKind kind, const UsageAttrs& attrs) {
    // Usage is reported for real sessions of a versioned build alone: samples, an empty version
    // and "dev" are dropped here, so callers need no checks of their own.
    if (isSample_) return;
    const QString version = questions().appVersion();
    if (version.isEmpty() || version == QLatin1String("dev")) return;
    if (services_.recordUsage) services_.recordUsage(kind, jobId, attrs);
}

void SessionModel::noteExported(ExportKind kind) {
    record(UsageEventKind::transcriptExported, {{QStringLiteral("kind"), rawValue(kind)}});
}

void SessionModel::nudgeUnlearnedPlayback() {
    if (isSample_ && !coach_.played) raiseNudgeTick();
}

// MARK: end of life

void SessionModel::cleanup() {
    // The kept transcript goes at once, even when an export still holds the folder.
    if (keepsTranscript_) forgetKeptTranscript();
    // Cancelling makes a running draft return without calling back, so it cannot set a phase after
    // this.
    if (draftTask_) {
        draftTask_->cancel();
        draftTask_.reset();
    }
    stopClock();
    // The player is stopped and released before the folder with its recording may be deleted.
    if (player_) {
        player_->stop();
        player_.reset();
    }
    // Set before the deletion, because shouldKeep tests it: a later change must not write a
    // transcript back into the folder.
    cleanedUp_ = true;
    keeper_->deleteRequested = true;
    // Deletes now if no export holds the folder; otherwise the release of the last hold does it.
    keeper_->deleteIfDue();
}

// MARK: keeping the finished transcript

void SessionModel::setKeepsTranscript(bool keeps) {
    if (isSample_ || keeps == keepsTranscript_) return;
    if (!keeps) {
        forgetKeptTranscript();
        return;
    }
    keepsTranscript_ = true;
    keepSoon();
}

// Stops the pending write first, or it could put the file back after its removal. Clearing
// lastKept_ makes the next keep write at once, where the comparison in keepNow would otherwise
// find equal bytes and skip it.
void SessionModel::forgetKeptTranscript() {
    if (isSample_) return;
    keepsTranscript_ = false;
    keepTimer_->stop();
    lastKept_.clear();
    KeptTranscript::remove(sessionDirectory_);
}

// All three must hold: keeping is switched on, the session is not cleaned up, and the transcript
// is ready. It is asked again in keepNow because the state can change while the timer waits.
bool SessionModel::shouldKeep() const { return keepsTranscript_ && !cleanedUp_ && phase_.is(Phase::ready); }

void SessionModel::keepSoon() {
    if (!shouldKeep()) return;
    // The transcript is on disk from the moment it arrives; later edits follow within the turn.
    if (lastKept_.isEmpty()) keepNow();
    else keepTimer_->start();
}

void SessionModel::keepNow() {
    // A direct call covers whatever the timer was waiting to write, so the timer is stopped.
    // Unchanged bytes are not written again, which spares the disk when a published change does
    // not touch the kept fields.
    keepTimer_->stop();
    if (!shouldKeep()) return;
    const QByteArray bytes = keptTranscript().encode();
    if (bytes == lastKept_) return;
    // Written only into a working folder reached without a link.
    if (!isDeletableSessionFolder(sessionDirectory_)) {
        DebugLog::shared().record(QStringLiteral("회의록 보관 실패 ") + sessionDirectory_ + QStringLiteral(": 허용된 위치 밖"));
        return;
    }
    try {
        writeFileAtomically(KeptTranscript::pathIn(sessionDirectory_), bytes);
        // Updated after the write has succeeded, so a failed write is tried again at the next
        // change.
        lastKept_ = bytes;
    } catch (const FileSystemError& e) {
        DebugLog::shared().record(QStringLiteral("회의록 보관 실패 ") + sessionDirectory_ + QStringLiteral(": ") + e.message());
    }
}

// Counterpart of reopen, which reads these fields back except for the two capture times. A field
// added here needs its line there, or it is lost on reopening.
KeptTranscript SessionModel::keptTranscript() const {
    KeptTranscript kept;
    kept.captureStart = captureStart_;
    kept.captureEnd = captureEnd_;
    kept.utterances = utterances_;
    kept.speakerNames = speakerNames_;
    kept.excluded = excluded_;
    kept.notes = CaptureNotes{attendees_, keywords_, eventTitle_, attendeeEmails_};
    kept.driveAudioFileId = driveAudioFileId_;
    kept.jobId = jobId;
    kept.sends = sends_;
    return kept;
}

void SessionModel::recordSends(const QList<KeptSend>& sends) {
    if (sends == sends_) return;
    sends_ = sends;
    // Written at once instead of through the timer, so the record of a send is not left waiting
    // for the event loop.
    keepNow();
}

void SessionModel::reopen(const KeptTranscript& kept) {
    // Fields are assigned directly rather than through setters, which would publish a
    // half-restored session each time. The phase is set before the single publish, so listeners
    // see the complete, ready transcript.
    utterances_ = kept.utterances;
    indexLines();
    speakerNames_ = kept.speakerNames;
    excluded_ = kept.excluded;
    attendees_ = kept.notes.attendees;
    keywords_ = kept.notes.keywords;
    eventTitle_ = kept.notes.eventTitle;
    attendeeEmails_ = kept.notes.emails;
    driveAudioFileId_ = kept.driveAudioFileId;
    jobId = kept.jobId;
    sends_ = kept.sends;
    phase_ = Phase::makeReady();
    publish();
    // Sent last, when the whole session is in place for those who react to it.
    if (!sends_.isEmpty()) emit sendRecordRestored();
}

// Returns a handle whose last copy releases the hold. The pointer inside is null, yet shared_ptr
// still runs its deleter; testing the handle as a bool gives false. The deleter captures the
// keeper and not the model. If cleanup runs during an export, holds is 1 and deletion waits; on
// release it drops to 0 and the folder goes.
std::shared_ptr<void> SessionModel::holdFolder() {
    auto keeper = keeper_;
    ++keeper->holds;
    return std::shared_ptr<void>(nullptr, [keeper](void*) {
        --keeper->holds;
        keeper->deleteIfDue();
    });
}

// Guards both deletion and writing. Accepted are real folders below the sessions folder, and
// direct children of the temp folder with the sample prefix; an empty or missing path is refused.
bool SessionModel::isDeletableSessionFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto noSymlinkBelow = [&target](const QString& root) {
        // The added slash rules out the root itself and siblings that merely share its beginning:
        // for the root /a/sessions, the path /a/sessions-old/x does not match.
        if (!target.startsWith(root + QLatin1Char('/'))) return false;
        QString at = root;
        for (const QString& part : target.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String("..") || part == QLatin1String(".")) return false;
            at += QLatin1Char('/') + part;
            struct stat st{};
            // lstat looks at the entry itself and does not follow a link, so each level below the
            // root must be a real folder. One that does not exist ends the check with false.
            if (::lstat(QFile::encodeName(at).constData(), &st) != 0) return false;
            if (!S_ISDIR(st.st_mode)) return false; // a symlink or anything but a folder
        }
        return true;
    };
    const QString sessions = QDir::cleanPath(AppPaths::sessions());
    // Nor through the sessions folder or the folder that holds it.
    if (noSymlinkBelow(sessions)) return WorkingFolders(sessions).isRootReal();
    const QString temp = QDir::cleanPath(QDir::tempPath());
    // The parent must be the temp folder itself, so a matching name deeper down does not qualify.
    const QString parent = QDir::cleanPath(QFileInfo(target).path());
    return parent == temp && QFileInfo(target).fileName().startsWith(QLatin1String("vellumtape-sample-")) &&
           noSymlinkBelow(temp);
}

// The speaker-name draft of a session: when it may be asked for, what is sent, its
// phases, and what a ready draft still offers.
void SessionModel::setDraftPhase(const SpeakerDraftPhase& value) {
    draftPhase_ = value;
    publish();
}

bool SessionModel::canRequestSpeakerDraft() const {
    // With a single speaker there is nobody to tell apart, and samples do not ask the server.
    return !isSample_ && speakerIds_.size() >= 2 && !utterances_.isEmpty();
}

void SessionModel::clearSpeakerDraft() {
    // The cancelled request does not report back, so the idle phase set below is not overwritten
    // by a late result.
    if (draftTask_) {
        draftTask_->cancel();
        draftTask_.reset();
    }
    draftPhase_ = SpeakerDraftPhase::makeIdle();
    publish();
}

// Turns an error into the text shown to the user. A failed job brings its own reason; a server
// error leaves the switch and ends, like unknown errors, in the general text with the error's
// description.
QString SessionModel::message(const std::exception& error) {
    if (const auto* e = dynamic_cast<const TranscriptionError*>(&error)) {
        switch (e->code()) {
        case TranscriptionErrorCode::failed: return e->reason();
        case TranscriptionErrorCode::unreachable: return QStringLiteral("사내망(VPN) 안에서만 됩니다.");
        case TranscriptionErrorCode::noAnswer: return QStringLiteral("서버가 제시간에 응답하지 않았습니다. 다시 시도해 주세요.");
        case TranscriptionErrorCode::notFound: return QStringLiteral("초안 작업을 찾지 못했습니다. 다시 시도해 주세요.");
        case TranscriptionErrorCode::timedOut: return QStringLiteral("초안이 시간 안에 오지 않았습니다.");
        case TranscriptionErrorCode::serverError: break;
        }
    }
    if (dynamic_cast<const CancelledError*>(&error)) return QStringLiteral("취소했습니다.");
    return QStringLiteral("초안을 받지 못했습니다. (") + Error::describe(error) + QStringLiteral(")");
}

namespace {

// A copy of all that the request needs, so the coroutine does not read the model after a wait,
// when it may have changed or gone. The labels stand for speaker ids in what is sent, and
// labelToId leads the answer back to them.
struct DraftRequest {
    QString transcript;
    QStringList labels;
    QHash<QString, QString> fixed;
    QStringList attendees;
    QStringList keywords;
    QHash<QString, QString> labelToId;
    int speakerCount = 0;
};

// `alive`: the model's guard, asked after the waits.
QCoro::Task<void> runDraft(const LifetimeGuard alive, SpeakerDraftClient client, DraftRequest request,
                           CancelToken cancel, std::function<void(SpeakerDraftPhase)> finish) {
    std::optional<SpeakerDraft> draft;
    QString failure;
    QString logged;
    try {
        const QString draftId = co_await client.request(request.transcript, request.labels, request.fixed,
                                                        request.attendees, request.keywords,
                                                        SpeakerDraftPrompt::defaultInstructions(), cancel);
        // Stops a request cancelled during the first wait before polling begins.
        cancel.throwIfCancelled();
        const QJsonObject object = co_await client.poll(draftId, cancel);
        draft = SpeakerDraftParser::sanitize(object, request.labelToId);
    } catch (const std::exception& e) {
        failure = SessionModel::message(e);
        logged = Error::describe(e);
    }
    // Asked before logging and reporting: a cancelled request or a vanished model ends silently,
    // and the error text from a cancellation is discarded here.
    if (cancel.isCancelled() || !alive) co_return;
    if (draft) {
        DebugLog::shared().record(QStringLiteral("화자 초안: %1명 중 %2명 추정").arg(request.speakerCount).arg(draft->namedCount()));
        finish(SpeakerDraftPhase::makeReady(std::move(*draft)));
    } else {
        DebugLog::shared().record(QStringLiteral("화자 초안 실패: ") + logged);
        finish(SpeakerDraftPhase::makeFailed(failure));
    }
}

} // namespace

void SessionModel::requestSpeakerDraft() {
    const bool enabled = questions().speakerDraftEnabled();
    if (!enabled || !canRequestSpeakerDraft()) return;
    if (draftPhase_.is(SpeakerDraftPhase::running)) return;

    DraftRequest request;
    const QHash<QString, QString> labels = SpeakerDraftPrompt::labels(speakerIds_);
    // Built from the kept lines alone, with labels in place of ids, then cut to the limit.
    // Excluded text is therefore not sent.
    request.transcript = SpeakerDraftPrompt::trimmed(
        SpeakerDraftPrompt::transcriptText(keptUtterances(), [&labels](const QString& id) { return labels.value(id, id); }),
        draftTranscriptLimit);
    for (const QString& id : speakerIds_) {
        request.labels.append(labels.value(id));
        request.labelToId.insert(labels.value(id), id);
        const QString name = speakerNames_.value(id);
        // Names already given go along as fixed, under the same labels as in the transcript.
        if (!name.isEmpty()) request.fixed.insert(labels.value(id), name);
    }
    request.attendees = attendees_;
    request.keywords = keywords_;
    request.speakerCount = int(speakerIds_.size());

    // Set before the coroutine starts. It runs in this call up to its first wait, so setting the
    // phase afterwards could overwrite a result that came at once.
    draftPhase_ = SpeakerDraftPhase::makeRunning();
    publish();
    record(UsageEventKind::speakerDraftRequested, {{QStringLiteral("speakers"), QString::number(speakerIds_.size())}});

    draftTask_.emplace();
    const SpeakerDraftClient client = questions().draftClient();
    const LifetimeGuard alive(this);
    // The returned task is not kept; the coroutine runs on by itself and is stopped through the
    // token. The callback uses this, hence its own check of the guard.
    runDraft(alive, client, std::move(request), draftTask_->token(), [this, alive](SpeakerDraftPhase phase) {
        if (alive) setDraftPhase(phase);
    });
}

QStringList SessionModel::applicableDraftSpeakers() const {
    // Offers a draft name just for speakers without one, so names given by the user are not
    // replaced. Without a ready draft the list is empty.
    const SpeakerDraft* draft = draftPhase_.readyDraft();
    if (!draft) return {};
    QStringList out;
    for (const QString& id : speakerIds_)
        if (draft->name(id) && !hasName(id)) out.append(id);
    return out;
}

// Picks lines that help to recognize a speaker: the first kept one, then the longest. With lengths
// 4, 30, 12, 25 and a limit of 3, index 0 is taken, then 1 and 3, and the result is in time order.
// A limit of 0 still gives one line if there are any.
QList<Utterance> SessionModel::representativeUtterances(const QString& speakerId, int limit) const {
    QList<Utterance> lines;
    for (const Utterance& u : utterances_)
        if (u.speakerId == speakerId && !excluded_.contains(u.id)) lines.append(u);
    if (lines.isEmpty() || limit >= lines.size()) return lines;
    QList<qsizetype> order(lines.size());
    QList<int> length(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        order[i] = i;
        length[i] = TextUnicode::graphemeCount(lines[i].text);
    }
    // A stable sort, so of two equally long lines the earlier is preferred.
    std::stable_sort(order.begin(), order.end(), [&length](qsizetype a, qsizetype b) { return length[a] > length[b]; });
    QList<qsizetype> picked{0};
    for (qsizetype i : order) {
        if (picked.size() >= std::max(limit, 1)) break;
        if (!picked.contains(i)) picked.append(i);
    }
    std::sort(picked.begin(), picked.end()); // transcript order is time order within a speaker
    QList<Utterance> out;
    for (qsizetype i : picked) out.append(lines[i]);
    std::stable_sort(out.begin(), out.end(), [](const Utterance& a, const Utterance& b) { return a.start < b.start; });
    return out;
}

void SessionModel::applyAllDraft() {
    const QStringList ids = applicableDraftSpeakers();
    if (ids.isEmpty()) return;
    const SpeakerDraft draft = draftPhase_.draft;
    // The dereference relies on applicableDraftSpeakers having listed only ids with a draft name.
    // Names are inserted directly so that all of them go out in one publish.
    for (const QString& id : ids) speakerNames_.insert(id, *draft.name(id));
    if (isSample_) coach_.renamed = true;
    publish();
    noteDraftApplied(int(ids.size()), QStringLiteral("all"));
}

void SessionModel::noteDraftApplied(int count, const QString& scope) {
    record(UsageEventKind::speakerDraftApplied,
           {{QStringLiteral("applied"), QString::number(count)}, {QStringLiteral("scope"), scope}});
}

} // namespace vt
