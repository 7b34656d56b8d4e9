/*
 * Carries out the three results of the window: starting a capture, saving the audio to a file, and
 * uploading it. begin() hands over its outcome and closes within the call, while the other two run
 * as coroutines on copies of the pieces and channels, so later edits do not reach a running
 * export. A save leaves the model open, whereas a successful upload finishes and closes it. The
 * busy flags and finished_ keep these from starting on top of one another. Failures go through
 * reportFailure; a cancellation ends quietly.
 */
#include "RangeSelection/PrepareModel.h"

#include "Config/Preferences.h"
#include "Logging/DebugLog.h"
#include "RangeSelection/CaptureStart.h"
#include "RangeSelection/PrepareModelInternal.h"
#include "RangeSelection/PrepareServices.h"
#include "RangeSelection/SelectionSet.h"
#include "Support/FileSystemError.h"
#include "Support/KoreanParticle.h"
#include "Support/SafeFile.h"

#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vt {

// ---------------------------------------------------------------- the outcome: capture, audio-only save or debrief upload

void PrepareModel::begin() {
    // A running debounce means signals_ may lag behind the latest change. The blocker reads
    // signals_, so they are derived now instead of when the timer fires.
    if (signalsDebounce_.isActive()) {
        signalsDebounce_.stop();
        deriveSignals();
    }
    if (blocker()) return;
    if (finished_ || savingAudio_ || sendingDebrief_) return;
    // Set before the services are called, so a begin() that comes back in from there stops at the
    // check above, and an event load that ends later is discarded.
    finished_ = true;
    if (!isSample_) {
        RecentNames recent = recentNames_;
        // Only attendees with a linked address are remembered.
        recent.remember(linkedPeople(attendees_, attendeeEmails_));
        saveRecentNames(recent);
    }
    Outcome outcome;
    outcome.channels = channels_;
    outcome.parameters = parameters();
    outcome.notes.attendees = attendees_;
    outcome.notes.keywords = keywords_;
    const TimeRange hull = selection();
    // Looked up for the final selection and not taken from autofillEvent_, because the pieces may
    // have moved since the fill.
    if (const auto event = MeetingEventRule::primary(events_, hull.lower, hull.upper)) outcome.notes.eventTitle = event->title;
    // The map can still hold addresses of names taken off the list; those stay out of the notes.
    for (auto it = attendeeEmails_.cbegin(); it != attendeeEmails_.cend(); ++it)
        if (attendees_.contains(it.key())) outcome.notes.emails.insert(it.key(), it.value());
    outcome.selection = hull;
    outcome.selections = selections_;
    services_->commit(std::move(outcome));
    close();
}

std::optional<StartBlocker> PrepareModel::blocker() const {
    const double total = SelectionSet::totalDuration(selections_);
    // The limit is on the recorded time in the pieces and not on the hull: two pieces of 5400 s
    // lying hours apart make 10800 s, which is just allowed.
    if (total > maxPiece) return StartBlocker::tooLong(total);
    if (source_.isUpload()) {
        // Signals that are not derived yet do not block an upload; only a first signal known to be
        // silent does.
        if (!signals_.isEmpty() && !signals_.first().hasSignal) return StartBlocker::selectedChannelsSilent({});
        return std::nullopt;
    }
    return CaptureStart::blocker(channels_, signals_);
}

TranscriptionParameters PrepareModel::parameters() const {
    return TranscriptionParameters::make(attendees_, keywords_, Preferences::shared());
}

void PrepareModel::setSavingAudio(bool value) {
    if (value) saveProgressTick_.start();
    else saveProgressTick_.stop();
    shownSavePercent_ = savePercent();
    setStateFlag(savingAudio_, value);
}

std::optional<int> PrepareModel::savePercent() const {
    if (!savingAudio_ || !saveProgress_) return std::nullopt;
    // Cuts off the fraction, so 0.456 shows as 45. A fraction of 1.0 still shows 99, as the save
    // counts as running until setSavingAudio(false).
    return std::min(99, int(saveProgress_->fraction() * 100));
}

QString PrepareModel::saveButtonText() const {
    if (!savingAudio_) return QStringLiteral("음성만 저장…");
    const auto percent = savePercent();
    // Only %1 is replaced and the last percent sign stays as text: 45 gives "저장 중… 45%".
    return percent ? QStringLiteral("저장 중… %1%").arg(*percent) : QStringLiteral("저장 중…");
}

void PrepareModel::setSendingDebrief(bool value) { setStateFlag(sendingDebrief_, value); }

// ---------------------------------------------------------------- audio-only save and debrief upload

QString PrepareModel::suggestedAudioFileName() const {
    if (source_.isUpload()) {
        const auto& placements = source_.plan.placements;
        QString name = QStringLiteral("녹음");
        if (!placements.isEmpty()) {
            const QString file = QFileInfo(placements.first().url.path()).fileName();
            const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
            // Only the last extension goes, so "standup.v2.wav" becomes "standup.v2". A name whose
            // only dot comes first is kept whole, since cutting there would leave nothing.
            name = dot > 0 ? file.left(dot) : file;
        }
        return name + QStringLiteral(" 구간.m4a");
    }
    // The hour and minute are written without a colon, which not every file system accepts in a
    // name: 09:05 becomes 0905.
    return localTime(selection().lower).toString(QStringLiteral("yyyy-MM-dd HHmm")) + QStringLiteral(" 녹음.m4a");
}

QString PrepareModel::debriefTitle() const {
    // Upload times count from the start of the files and are no clock times, so the current time
    // stands in. sendDebrief also uses the title as a file name, so it must not contain a slash.
    const QDateTime at = source_.isUpload() ? QDateTime::currentDateTime() : localTime(selection().lower);
    return QStringLiteral("회의 ") + at.toString(QStringLiteral("yyyy-MM-dd HHmm"));
}

void PrepareModel::reportFailure(const std::exception& e) {
    const QString text = Error::describe(e);
    DebugLog::shared().record(QStringLiteral("범위 창 작업 실패: ") + text);
    if (showError) showError(text);
}

std::optional<TimeRange> PrepareModel::bufferedStretch() const {
    // Uploaded files have no place in the rolling buffer, so there is no stretch to note for them.
    if (!source_.isDrag() || selections_.isEmpty()) return std::nullopt;
    TimeRange span = selections_.first();
    // Gaps between pieces are included: 100–200 and 500–560 give 100–560.
    for (const TimeRange& piece : selections_) span = {std::min(span.lower, piece.lower), std::max(span.upper, piece.upper)};
    return span;
}

void PrepareModel::saveAudioOnly(const QString& path) {
    if (!services_->canSaveAudio()) return;
    // Each save gets its own progress object, in place before setSavingAudio emits, because
    // observers then read savePercent(). The coroutine shares ownership, so the export can go on
    // writing to it after the model is gone.
    saveProgress_ = std::make_shared<WorkProgress>();
    setSavingAudio(true);
    // Starts at once and runs inside this call up to its first suspension, which is why the busy
    // flag is set beforehand. Everything it needs comes in as a parameter and so lives in its
    // frame.
    [](QPointer<PrepareModel> self, std::shared_ptr<PrepareServices> services, Pieces pieces, ChannelSelection channels, QString path,
       std::shared_ptr<WorkProgress> progress, std::shared_ptr<const UnfinishedSaves> notes,
       std::optional<TimeRange> buffered) -> QCoro::Task<void> {
        // The export writes a hidden file beside the chosen one (PartialAudioFile) and
        // renames it over that file only once it is complete, so a failed save leaves an
        // earlier file of that name as it was. A kill meanwhile leaves the hidden file in the
        // user's folder and the file unwritten: the note lets the next start remove the one
        // and tell of the other.
        const QString note = notes ? notes->begin(path, buffered) : QString();
        // Holds the exception past the catch block, so that the note is ended and the busy flag
        // cleared on every path before the failure is reported.
        std::exception_ptr failure;
        bool cancelled = false;
        try {
            auto saving = services->saveAudio(pieces, channels, path, progress);
            co_await std::move(saving);
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before the check of `self`, so the note is also ended when the window has gone.
        // Only a process that dies during the export leaves it behind.
        if (notes) notes->end(note);
        if (!self) co_return;
        if (!cancelled && !failure) {
            QString line = QStringLiteral("음성만 저장: %1초").arg(qint64(SelectionSet::totalDuration(pieces)));
            if (pieces.size() >= 2) line += QStringLiteral(" %1개 구간").arg(pieces.size());
            DebugLog::shared().record(line);
            if (self->revealFile) self->revealFile(path);
        }
        // Cleared before the alert, so the window is no longer busy when the error shows.
        self->setSavingAudio(false);
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                self->reportFailure(e);
            } catch (...) {
            }
        }
    }(QPointer<PrepareModel>(this), services_, selections_, channels_, path, saveProgress_, services_->unfinishedSaves(),
      bufferedStretch());
}

void PrepareModel::promptSaveAudioOnly() {
    if (!services_->canSaveAudio() || savingAudio_ || sendingDebrief_ || finished_ || !chooseSavePath) return;
    QPointer<PrepareModel> self(this);
    chooseSavePath(suggestedAudioFileName(), [self](QString path) {
        // The panel can answer after the model is gone, and an empty path means that no file was
        // chosen.
        if (self && !path.isEmpty()) self->saveAudioOnly(path);
    });
}

void PrepareModel::sendDebrief() {
    if (!services_->canSaveAudio() || !services_->canUploadToDebrief()) return;
    if (savingAudio_ || sendingDebrief_ || finished_) return;
    // Must come before the coroutine: if making the folder fails, the coroutine runs to its end
    // within this call and clears the flag again.
    setSendingDebrief(true);
    [](QPointer<PrepareModel> self, std::shared_ptr<PrepareServices> services, Pieces pieces, ChannelSelection channels,
       QString title) -> QCoro::Task<void> {
        // A fresh private folder that nobody else can have prepared: it must not exist yet.
        const QString folder = QDir::tempPath() + QStringLiteral("/debrief-")
                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        std::exception_ptr failure;
        bool cancelled = false;
        bool made = false;
        try {
            // The folder gets owner-only permissions as it is made. mkdir fails if the name
            // exists, and `made` then stays false, so the cleanup below does not remove a folder
            // that this run did not create.
            made = QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            if (!made) throw FileSystemError::makingFolder(folder);
            const QString file = folder + QLatin1Char('/') + title + QStringLiteral(".m4a");
            // This progress object is not kept in saveProgress_, so an upload shows no percent.
            auto saving = services->saveAudio(pieces, channels, file, std::make_shared<WorkProgress>());
            co_await std::move(saving);
            auto uploading = services->uploadToDebrief(file, title);
            co_await std::move(uploading);
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // The upload reads the file from this folder, so it is removed only after both awaits have
        // ended, whether they succeeded or not. It stands before the check of `self` so that the
        // audio does not stay on disk when the window has closed.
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
            // The model may have finished while the upload ran; it is then not closed a second
            // time.
            if (!self->finished_) {
                self->finished_ = true;
                self->close();
            }
            co_return;
        }
        // After a failure or a cancellation the model stays open with its selection, so sending
        // can be tried again.
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                self->reportFailure(e);
            } catch (...) {
            }
        }
    }(QPointer<PrepareModel>(this), services_, selections_, channels_, debriefTitle());
}

} // namespace vt
