/*
 * Carries one manual recording from idle through starting, recording and paused to stopping and
 * stopped, until reset() goes back to idle. Requests leave as signals and the owner answers by
 * calling back in: startRequested by recordingStarted() or startFailed(), stopRequested by
 * markStopped(), questionAsked by answer() or failAnswer(). The recorded time has two parts,
 * accumulated_ for finished stretches and resumedAt_ for the running one; the ticker, the limit
 * and the stamps of transcript lines depend on both. Attendee and keyword chips live in people_,
 * whose peopleChanged is passed on as changed.
 */
#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <algorithm>
#include <QMetaMethod>
#include <QTimer>

#include <cmath>
#include <time.h>

namespace vt {

const QString ManualRecordModel::limitNotice = QStringLiteral("3시간 상한에 닿아 녹음을 정지했습니다.");

namespace {

QString lookupCaseName(MeetingEventLookup::Kind kind) {
    switch (kind) {
    case MeetingEventLookup::Kind::needsReauth: return QStringLiteral("needsReauth");
    case MeetingEventLookup::Kind::apiDisabled: return QStringLiteral("apiDisabled");
    case MeetingEventLookup::Kind::unavailable: return QStringLiteral("unavailable");
    case MeetingEventLookup::Kind::events: break;
    }
    return QStringLiteral("events");
}

} // namespace

// people_ is built from the parameter because it is declared ahead of prefs_, which isn't bound
// yet at that point.
ManualRecordModel::ManualRecordModel(Preferences& prefs, QObject* parent)
    : QObject(parent), people_(AttendeeAutofill::loadRecentNames(prefs)),
      clock_([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }), recordingClock_([] {
          // CLOCK_BOOTTIME goes on counting during system suspend, so a suspend within a running
          // stretch adds to the recorded time.
          timespec ts{};
          ::clock_gettime(CLOCK_BOOTTIME, &ts);
          return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
      }),
      prefs_(prefs) {
    people_.setSources(this);
    connect(&people_, &AttendeeAutofill::peopleChanged, this, &ManualRecordModel::changed);
    connect(&people_, &AttendeeAutofill::namesRefilled, this, [this] {
        DebugLog::shared().record(
            QStringLiteral("수동 녹음 자동 채움: 디렉터리로 이름을 다시 풀어 참석자 %1명").arg(attendees().size()));
    });
}

ManualRecordModel::~ManualRecordModel() = default;

QCoro::Task<std::optional<QString>> ManualRecordModel::ownEmail() {
    if (account_) return account_->ownEmail();
    // The lambda captures nothing, so its coroutine doesn't depend on the temporary closure, which
    // is gone once this function returns.
    return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
}

RecentNames ManualRecordModel::storedRecentNames() { return AttendeeAutofill::loadRecentNames(prefs_); }

void ManualRecordModel::keepRecentNames(const RecentNames& names) {
    // The switch is read when the names change: a practice turns it off after the model is made.
    if (keepsRecentNames_) AttendeeAutofill::saveRecentNames(prefs_, names);
    emit recentNamesChanged(names);
}

double ManualRecordModel::now() const { return clock_(); }

double ManualRecordModel::recordingNow() const { return recordingClock_(); }

// resumedAt_ has a value only while the clock runs. With 60 s accumulated and resumedAt_ at 1000,
// a reading of 1012.5 gives 72.5; when paused or stalled the result stays at accumulated_.
double ManualRecordModel::recordedNow() const { return accumulated_ + (resumedAt_ ? recordingNow() - *resumedAt_ : 0.0); }

// Emits changed, so callers write their other fields first; listeners would otherwise see the new
// phase with old values.
void ManualRecordModel::setPhase(Phase phase) {
    phase_ = phase;
    // The user's own chip joins only while the recording can still take it.
    people_.setAddsOwnChip(phase != Phase::stopping && phase != Phase::stopped);
    emit changed();
}

// Setters of the bound fields

void ManualRecordModel::setCoachText(std::optional<QString> text) {
    coachText_ = std::move(text);
    emit changed();
}
void ManualRecordModel::setAttendees(QStringList names) { people_.setAttendees(names); }
void ManualRecordModel::setAttendeeDraft(QString text) { people_.setAttendeeDraft(text); }
void ManualRecordModel::setKeywords(QStringList words) { people_.setKeywords(words); }
void ManualRecordModel::setKeywordDraft(QString text) { people_.setKeywordDraft(text); }
void ManualRecordModel::setError(std::optional<QString> text) {
    error_ = std::move(text);
    emit changed();
}
void ManualRecordModel::setRecorderProblem(std::optional<QString> text) {
    if (!isActive()) text.reset();
    if (text == recorderProblem_) return;
    const bool wasStalled = recorderProblem_.has_value();
    // The shown error is the problem's only while no other error is shown.
    if (recorderProblem_ && error_ == recorderProblem_) error_.reset();
    recorderProblem_ = std::move(text);
    if (recorderProblem_ && !error_) error_ = recorderProblem_;
    // A new problem closes the running stretch and its end opens another: with 30 s accumulated
    // and resumedAt_ at 100, a problem from 110 to 170 leaves the total at 40. Swapping one
    // problem for another keeps the clock stopped. In paused there is no stretch to close, and
    // togglePause() checks recorderProblem_ on resuming.
    if (phase_ == Phase::recording) {
        if (recorderProblem_ && !wasStalled) {
            accumulated_ += recordingNow() - resumedAt_.value_or(recordingNow());
            resumedAt_.reset();
        } else if (!recorderProblem_ && wasStalled) {
            resumedAt_ = recordingNow();
        }
    }
    elapsed_ = recordedNow();
    emit changed();
}

void ManualRecordModel::setPartial(QString text) {
    partial_ = std::move(text);
    emit changed();
}
void ManualRecordModel::setLiveStatus(LiveTranscriberStatus status) {
    liveStatus_ = std::move(status);
    emit changed();
}
void ManualRecordModel::setQuestionDraft(QString text) {
    if (text == questionDraft_) return;
    questionDraft_ = std::move(text);
    emit changed();
}

// Derived values

bool ManualRecordModel::hasChat() const {
    // A question is stored as neither pending nor failed, so this is true from the first ask(),
    // before an answer arrives.
    for (const Message& m : messages_)
        if (!m.pending && !m.failed) return true;
    return false;
}

ManualSessionNotes ManualRecordModel::sessionNotes() const {
    ManualSessionNotes notes;
    notes.attendees = attendees();
    notes.keywords = keywords();
    notes.eventTitle = eventTitle_;
    const QMap<QString, QString>& emails = attendeeEmails();
    for (auto it = emails.cbegin(); it != emails.cend(); ++it)
        if (notes.attendees.contains(it.key())) notes.emails.insert(it.key(), it.value());
    return notes;
}

// The recording clock

void ManualRecordModel::start() {
    if (phase_ != Phase::idle || !isSignalConnected(QMetaMethod::fromSignal(&ManualRecordModel::startRequested)))
        return;
    error_.reset();
    setPhase(Phase::starting);
    emit startRequested();
}

void ManualRecordModel::recordingStarted() {
    accumulated_ = 0;
    elapsed_ = 0;
    resumedAt_ = recordingNow();
    setPhase(Phase::recording);
    startTicker();
}

void ManualRecordModel::startFailed(const QString& reason) {
    error_ = reason;
    setPhase(Phase::idle);
}

void ManualRecordModel::startTicker() {
    stopTicker();
    ticker_ = new QTimer(this);
    ticker_->setInterval(tickMs);
    connect(ticker_, &QTimer::timeout, this, &ManualRecordModel::tick);
    ticker_->start();
}

void ManualRecordModel::stopTicker() {
    if (!ticker_) return;
    ticker_->stop();
    // tick() can get here through stop() while the timer is still emitting timeout, so the timer
    // is deleted later and not on the spot.
    ticker_->deleteLater();
    ticker_ = nullptr;
}

void ManualRecordModel::tick() {
    elapsed_ = recordedNow();
    emit changed();
    // isActive() is read after the emit, so a listener that stops the recording in response to
    // changed doesn't get the limit notice as well. The notice is set before stop(), whose own
    // changed then shows it.
    if (elapsed_ >= limitSeconds && isActive()) {
        error_ = limitNotice;
        stop();
    }
}

void ManualRecordModel::togglePause() {
    if (phase_ == Phase::paused) {
        if (!recorderProblem_) resumedAt_ = recordingNow(); // the clock waits for the recorder
        setPhase(Phase::recording);
        emit pauseChanged(false);
    } else if (phase_ == Phase::recording) {
        accumulated_ += recordingNow() - resumedAt_.value_or(recordingNow());
        resumedAt_.reset();
        elapsed_ = accumulated_;
        setPhase(Phase::paused);
        emit pauseChanged(true);
    }
}

void ManualRecordModel::stop() {
    if (!isActive()) return;
    // The clock is read before resumedAt_ is cleared, or the running stretch would be lost.
    // stopRequested goes out last and with its own copy of the notes, so the owner may call
    // markStopped() directly from its slot. A second stop() finds the phase no longer active and
    // emits nothing.
    elapsed_ = recordedNow();
    stopTicker();
    accumulated_ = elapsed_;
    resumedAt_.reset();
    setPhase(Phase::stopping);
    people_.rememberAttendees(AttendeeAutofill::Shown::refreshed);
    const ManualSessionNotes notes = sessionNotes();
    emit stopRequested(CaptureNotes{notes.attendees, notes.keywords, notes.eventTitle, notes.emails});
}

// Lines, messages and error_ stay: the transcript can still be saved and asked about, and a limit
// notice remains visible.
void ManualRecordModel::markStopped() {
    partial_.clear();
    recorderProblem_.reset();
    micLevel_ = 0;
    setPhase(Phase::stopped);
}

// Clears the recording and its chat but keeps attendees, keywords, event title and coach text for
// the next one.
void ManualRecordModel::reset() {
    stopTicker();
    resumedAt_.reset();
    accumulated_ = 0;
    elapsed_ = 0;
    micLevel_ = 0;
    lines_.clear();
    messages_.clear();
    partial_.clear();
    questionDraft_.clear();
    liveStatus_ = LiveTranscriberStatus::stopped();
    error_.reset();
    recorderProblem_.reset();
    setPhase(Phase::idle);
}

void ManualRecordModel::applyMicLevel(float level) {
    float v = 0;
    // Maps -60 to 0 dB onto 0 to 1: level 0.1 is -20 dB and gives 40/60, about 0.67. Zero and
    // negative levels skip the logarithm and count as 0. The meter rises at once but keeps at
    // least 80% of its value per call, so silence after 1.0 shows 0.8, then 0.64.
    if (level > 0) v = std::max(0.0f, std::min((20.0f * std::log10(level) + 60.0f) / 60.0f, 1.0f));
    const float decayed = 0.8f * micLevel_;
    micLevel_ = v <= decayed ? decayed : v;
    emit changed();
}

void ManualRecordModel::appendCommitted(const QString& text, std::optional<double> at) {
    if (!isActive()) return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    // Committed text takes the place of the partial; a blank commit has already returned and
    // leaves the partial standing. A start of 75 s when 70 s are recorded is stored as 70.
    partial_.clear();
    const double recorded = recordedNow();
    lines_.append(Line{QUuid::createUuid(), at ? std::clamp(*at, 0.0, recorded) : recorded, trimmed});
    emit changed();
}

// The chat

void ManualRecordModel::ask(const QString& question) {
    const QString trimmed = question.trimmed();
    if (!canAsk() || trimmed.isEmpty()) return;
    error_.reset();
    questionDraft_.clear();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(now() * 1000.0));
    messages_.append(Message{QUuid::createUuid(), Message::Role::user, trimmed, at, false, std::nullopt});
    messages_.append(Message{QUuid::createUuid(), Message::Role::assistant, QString(), at, true, std::nullopt});
    emit changed();
    // Emitted after both messages are in the list, so an answer given directly from the slot finds
    // its pending entry.
    emit questionAsked(trimmed);
}

void ManualRecordModel::answer(const QString& text) {
    // canAsk() refuses a question while the last message is pending, so there is at most one entry
    // to find. With none pending, the text is dropped.
    for (qsizetype i = messages_.size() - 1; i >= 0; --i) {
        if (!messages_[i].pending) continue;
        messages_[i].text = text;
        messages_[i].pending = false;
        emit changed();
        return;
    }
}

void ManualRecordModel::failAnswer(const QString& text) {
    for (qsizetype i = messages_.size() - 1; i >= 0; --i) {
        if (!messages_[i].pending) continue;
        messages_[i].pending = false;
        // The reason goes into failed and text stays empty, which keeps it out of the history and
        // the export.
        messages_[i].failed = text;
        emit changed();
        return;
    }
}

void ManualRecordModel::retryLast() {
    qsizetype k = -1;
    for (qsizetype i = messages_.size() - 1; i >= 0; --i)
        if (messages_[i].failed) {
            k = i;
            break;
        }
    // k is -1 when nothing failed, and 0 would mean no question in front. For question, answer,
    // question, failure, k is 3 and entries 2 and 3 go; the question is copied first because the
    // removal destroys it, and ask() adds a new pair at the end.
    if (k <= 0 || messages_[k - 1].role != Message::Role::user) return;
    const QString question = messages_[k - 1].text;
    messages_.remove(k - 1, 2);
    emit changed();
    ask(question);
}

QList<ManualRecordModel::HistoryItem> ManualRecordModel::recentHistory() const {
    QList<const Message*> settled;
    for (const Message& m : messages_)
        if (!m.pending && !m.failed) settled.append(&m);
    // A question at the end has no usable answer yet and is left out; questionAsked carries it
    // separately. After one answered question and one pending, the result is the first pair alone.
    if (!settled.isEmpty() && settled.last()->role == Message::Role::user) settled.removeLast();
    QList<HistoryItem> out;
    for (const Message* m : settled)
        out.append({m->role == Message::Role::user ? QStringLiteral("user") : QStringLiteral("assistant"), m->text});
    return out;
}

// Text

QString ManualRecordModel::format(double seconds) {
    // Fractions are cut, not rounded: 3725.8 becomes "1:02:05" and 3599.9 stays "59:59". Negative
    // values show as "00:00".
    const qint64 s = seconds > 0 ? qint64(std::floor(seconds)) : 0;
    const qint64 m = (s % 3600) / 60;
    if (s < 3600) return QString::asprintf("%02lld:%02lld", m, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, m, s % 60);
}

QString ManualRecordModel::transcriptText() const {
    QStringList rows;
    for (const Line& l : lines_) rows.append(u'[' + format(l.at) + QStringLiteral("] ") + l.text);
    return rows.join(u'\n');
}

QString ManualRecordModel::chatText() const {
    QStringList parts;
    for (const Message& m : messages_) {
        if (m.pending || m.failed) continue;
        parts.append((m.role == Message::Role::user ? QStringLiteral("Q: ") : QStringLiteral("A: ")) + m.text);
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString ManualRecordModel::exportText() const {
    QStringList parts;
    if (hasChat()) parts << QStringLiteral("# 채팅") << chatText() << QString();
    parts << QStringLiteral("# 실시간 받아쓰기 (화자 구분 없음, 자동 인식 결과)") << transcriptText();
    return parts.join(u'\n') + u'\n';
}

// Attendees

void ManualRecordModel::prefill(const MeetingEventLookup& lookup, double from, double to) {
    DebugLog& log = DebugLog::shared();
    if (lookup.kind != MeetingEventLookup::Kind::events) {
        log.record(QStringLiteral("수동 녹음 자동 채움: 캘린더를 읽지 못했다 (") + lookupCaseName(lookup.kind) + u')');
        return;
    }
    // A failed lookup has returned by now and leaves an earlier prefill alone. Finding no
    // overlapping event still goes on to fill() with an empty value and, if that returns true,
    // clears the title. The log lines here carry counts and lengths, not names or titles.
    const std::optional<MeetingEvent> primary = MeetingEventRule::primary(lookup.events, from, to);
    if (!primary) {
        log.record(QStringLiteral("수동 녹음 자동 채움: 겹치는 일정이 없다 (일정 %1개)").arg(lookup.events.size()));
    } else {
        qsizetype named = 0;
        for (const auto& a : primary->attendees)
            if (a.name) ++named;
        log.record(QStringLiteral("수동 녹음 자동 채움: 일정 제목 %1자, 참석자 %2명 중 이름 있는 %3명, 후보 %4명, 지금 칸에 %5명")
                       .arg(primary->title.size())
                       .arg(primary->attendees.size())
                       .arg(named)
                       .arg(MeetingEventRule::attendeeNames(*primary, {}).size())
                       .arg(attendees().size()));
    }
    if (!people_.fill(primary)) return;
    eventTitle_ = primary ? std::optional<QString>(primary->title) : std::nullopt;
    autofilledFrom_ = eventTitle_;
    emit changed();
    log.record(QStringLiteral("수동 녹음 자동 채움 결과: 참석자 %1명, 키워드 %2개").arg(attendees().size()).arg(keywords().size()));
}

} // namespace vt
