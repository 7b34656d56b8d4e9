/*
 * Brings captures back at program start and clears away what none of them owns any more.
 * `recoverPending` drives it: it reads the kept transcripts, goes through the saved records to
 * reopen, resume or discard each capture, opens the transcripts left over, then sweeps the Drive
 * and finally the sessions folder. The steps share `liveIds_`: reopening or resuming a capture
 * enters its id, and both sweeps spare what is entered there. The sweeps therefore have to come
 * after the reopening. The coroutines hold the controller through a `QPointer`, because it may be
 * gone after a `co_await`.
 */
#include "CaptureFlow/CaptureController.h"

#include "CaptureFlow/CaptureControllerInternal.h"
#include "Accounts/GoogleAuth.h"
#include "CaptureFlow/CaptureId.h"
#include "Drive/DriveSweep.h"
#include "Support/SafeFile.h"

#include <QDir>

namespace vt {

namespace {

CaptureNotes notesOf(const PendingSession& pending) {
    return CaptureNotes{pending.attendees, pending.keywords, pending.eventTitle, pending.attendeeEmails};
}

} // namespace

// MARK: recovery at start

QList<std::pair<QString, KeptTranscript>> CaptureController::keptTranscripts() const {
    // The folder name doubles as the capture id, so it has to carry one of the two capture
    // prefixes and pass `isSafeId` before it is joined into a path. Symbolic links are left out,
    // and a folder without a readable transcript is passed over. The result follows the order of
    // the names.
    QList<std::pair<QString, KeptTranscript>> out;
    const QString root = sessionsRoot();
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(CaptureId::rangePrefix) && !name.startsWith(CaptureId::filePrefix)) continue;
        if (!PendingStore::isSafeId(name)) continue;
        if (auto kept = KeptTranscript::read(root + u'/' + name)) out.append({name, std::move(*kept)});
    }
    return out;
}

// Rebuilds from the id and the transcript just enough of a `PendingSession` to open a window. This
// record is not saved to the store, and the id is entered in `liveIds_` so that the later steps of
// the recovery leave the folder alone.
std::shared_ptr<SessionWindowHandle> CaptureController::reopenKept(const QString& id, const KeptTranscript& kept) {
    const QString folder = sessionsRoot() + u'/' + id;
    PendingSession place;
    place.id = id;
    place.sessionDirectory = QUrl::fromLocalFile(folder);
    place.audioURL = QUrl::fromLocalFile(folder + u'/' + captureFileName);
    place.captureStart = kept.captureStart;
    place.captureEnd = kept.captureEnd;
    liveIds_.insert(id);
    // Not ready before the transcript is in: a ready model with no lines would be kept.
    const auto window = openSession(place, kept.notes, SessionJobPhase::transcribing());
    window->model()->reopen(kept);
    log(QStringLiteral("보관된 회의록 다시 열기 %1 발화=%2").arg(id).arg(kept.utterances.size()));
    return window;
}

QCoro::Task<void> CaptureController::settleKept(QPointer<CaptureController> self, std::shared_ptr<SessionJobModel> model,
                                                PendingSession pending) {
    // Copied out while the controller is certainly there: the job below may outlast it, and
    // afterwards only `self` tells whether the count and the signal still have an owner. The id is
    // copied too, since `pending` is moved into the call.
    const std::shared_ptr<DriveClient> drive = self->drive_;
    const TranscriptionClient client = self->transcription_;
    const PendingStore store = self->pendingStore_;
    const QString id = pending.id;
    ++self->runningJobs_;
    co_await settleTranscribed(drive, client, store, model, std::move(pending));
    if (self) {
        --self->runningJobs_;
        emit self->jobFinished(id);
    }
}

QCoro::Task<void> CaptureController::recoverPending() {
    QPointer<CaptureController> self(this);
    const std::shared_ptr<DriveClient> drive = drive_;
    QSet<QString> keep;
    // Finished transcripts an earlier run kept open again first, each as it was left.
    QList<std::pair<QString, KeptTranscript>> kept = keptTranscripts();
    // Takes the match out of the list, so that after the loop over the records `kept` holds just
    // the transcripts no record claimed.
    const auto takeKept = [&kept](const QString& id) -> std::optional<KeptTranscript> {
        for (qsizetype i = 0; i < kept.size(); ++i)
            if (kept[i].first == id) return kept.takeAt(i).second;
        return std::nullopt;
    };
    // A list of its own, so removing records from the store inside the loop does not disturb the
    // iteration.
    const QList<PendingSession> records = pendingStore_.all();
    for (const PendingSession& record : records) {
        if (!self) co_return;
        if (liveIds_.contains(record.id)) continue; // a capture of this run
        // Its transcript had arrived: the tidying that the end of the process cut short is done now.
        const bool inItsFolder = QDir::cleanPath(record.sessionDirectory.toLocalFile()) ==
                                 QDir::cleanPath(sessionsRoot() + u'/' + record.id);
        if (const auto finished = inItsFolder ? takeKept(record.id) : std::nullopt) {
            keep.insert(record.driveFileId.value_or(QString()));
            const auto window = reopenKept(record.id, *finished);
            // Not awaited: the loop goes on to the next record while the tidying runs.
            settleKept(self, window->model(), record);
            continue;
        }
        // A record whose audio is still here resumes; one still uploading uploads anew.
        if (isRegularFile(record.audioURL.toLocalFile())) {
            keep.insert(record.driveFileId.value_or(QString()));
            liveIds_.insert(record.id); // its uploads from now on belong to this run
            const auto window = openSession(record, notesOf(record), SessionJobPhase::transcribing());
            startTranscription(record, window->model(), TranscriptionParameters::standard(), CaptureOrigin::unknown);
            continue;
        }
        if (record.driveFileId) co_await drive->reclaim(*record.driveFileId);
        // The record goes last: if the run ends during the wait above, the record is still there
        // for the next start to try again.
        if (!self) co_return;
        removeSessionFolder(record.sessionDirectory.toLocalFile());
        pendingStore_.remove(record.id);
    }
    // Transcripts that no record claimed. An id that went live in the loop above already has its
    // window and is not opened twice.
    for (const auto& [id, transcript] : std::as_const(kept))
        if (!liveIds_.contains(id)) reopenKept(id, transcript);
    co_await sweepDriveOrphans(keep);
    if (self) cleanUpAbandonedSessionDirectories();
}

// Gathers the orphans from the Drive's root and from the in-flight folder before touching one of
// them. `keeping` holds the file ids of the records taken up again. A failed sign-in check counts
// as not signed in, and without the in-flight folder the root alone is swept.
QCoro::Task<void> CaptureController::sweepDriveOrphans(QSet<QString> keeping) {
    QPointer<CaptureController> self(this);
    const std::shared_ptr<DriveClient> drive = drive_;
    GoogleAuth* auth = options_.auth;
    bool signedIn = false;
    try {
        signedIn = co_await auth->isSignedIn();
    } catch (...) {
    }
    if (!signedIn || !self) co_return;
    std::optional<QString> tmp;
    try {
        tmp = co_await drive->tmpFolderId();
    } catch (...) {
    }
    QList<DriveFile> root;
    std::exception_ptr failure;
    try {
        root = co_await drive->listFiles(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("Drive 스윕 실패: ") + describe(failure));
        co_return;
    }
    if (!self) co_return;
    // Uploads of captures begun in this run are not orphans, whatever stage they are in.
    auto isLive = [&](const DriveFile& f) {
        if (!self) return false;
        // A file's id is known here only once its upload has returned; until then the upload name
        // built from the capture id is what identifies it. The sets are read at each call, so
        // captures begun while a listing was awaited count as well.
        if (self->liveDriveFiles_.contains(f.id)) return true;
        for (const QString& id : std::as_const(self->liveIds_))
            if (f.name == DriveSweep::uploadName(id)) return true;
        return false;
    };
    QList<DriveFile> orphans;
    for (const DriveFile& f : DriveSweep::partition(root, keeping).reclaimable)
        if (!isLive(f)) orphans.append(f);
    if (tmp) {
        QList<DriveFile> inFlight;
        try {
            inFlight = co_await drive->listFiles(*tmp);
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure here ends the sweep before anything is reclaimed, the orphans found in the
        // root included.
        if (failure) {
            log(QStringLiteral("Drive 스윕 실패: ") + describe(failure));
            co_return;
        }
        const DriveSweep::Partition p = DriveSweep::partition(inFlight, keeping);
        for (const DriveFile& f : p.reclaimable)
            if (!isLive(f)) orphans.append(f);
        if (!p.skipped.isEmpty()) log(QStringLiteral("우리 파일이 아닌 것 %1개 건너뜀").arg(p.skipped.size()));
    }
    if (orphans.isEmpty()) co_return;
    log(QStringLiteral("방치 Drive 파일 %1개 회수").arg(orphans.size()));
    // Sharing is withdrawn before the file is trashed. The two steps fail independently: a file
    // whose sharing could not be withdrawn is still trashed, and a failure does not stop the files
    // after it.
    for (const DriveFile& f : orphans) {
        std::exception_ptr step;
        try {
            co_await drive->revokePublic(f.id);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("공유 해제 실패 %1: %2").arg(f.id, describe(step)));
        // Cleared so that a failed withdrawal is not logged again as a failed move to the trash.
        step = nullptr;
        try {
            co_await drive->trash(f.id);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("휴지통 이동 실패 %1: %2").arg(f.id, describe(step)));
    }
}

void CaptureController::cleanUpAbandonedSessionDirectories() {
    const QString root = sessionsRoot();
    const QDir dir(root);
    if (!dir.exists()) return;
    // Wider than the listing in `keptTranscripts`: plain files, hidden entries and links, broken
    // ones too, are found here so that they can be removed.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QSet<QString> held;
    for (const PendingSession& record : pendingStore_.all()) held.insert(record.id);
    for (const QString& name : entries) {
        if (!name.startsWith(CaptureId::rangePrefix) && !name.startsWith(CaptureId::filePrefix)) continue;
        // Spared while either a record on disk or this run still claims the name; entries without
        // a capture prefix were passed over above.
        if (held.contains(name) || liveIds_.contains(name)) continue;
        const QString path = root + u'/' + name;
        if (KeptTranscript::read(path)) continue; // a transcript still to be reopened
        // A link is removed itself, never followed.
        removeSessionFolder(path);
    }
}

} // namespace vt
