#include "VellumtapeCore/CaptureRoad/StartRecovery.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/CaptureFlow/CaptureId.h"
#include "VellumtapeCore/CaptureFlow/CaptureRegistry.h"
#include "VellumtapeCore/CaptureRoad/CaptureRun.h"
#include "VellumtapeCore/CaptureRoad/SessionWindows.h"
#include "VellumtapeCore/CaptureRoad/TranscriptionJobs.h"
#include "VellumtapeCore/CaptureFlow/WorkingFolders.h"
#include "VellumtapeCore/Drive/DriveClient.h"
#include "VellumtapeCore/Drive/DriveSweep.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

void log(const QString& line) { DebugLog::shared().record(line); }

CaptureNotes notesOf(const PendingSession& pending) {
    return CaptureNotes{pending.attendees, pending.keywords, pending.eventTitle, pending.attendeeEmails};
}

// The origin a record keeps; records written before it was kept, or naming one this
// program does not know, are "unknown".
CaptureOrigin originOf(const PendingSession& pending) {
    for (const CaptureOrigin origin : {CaptureOrigin::rewind, CaptureOrigin::archive, CaptureOrigin::upload,
                                       CaptureOrigin::manual, CaptureOrigin::retranscribe})
        if (pending.origin == rawValue(origin)) return origin;
    return CaptureOrigin::unknown;
}

// What a set-aside folder holds, by entry, for the notice.
QString describeEntry(const QString& folder, const QString& name) {
    const QFileInfo info(folder + u'/' + name);
    if (name == QLatin1String("pending.json")) return QStringLiteral("기록(%1)").arg(name);
    if (name == KeptTranscript::fileName) return QStringLiteral("회의록(%1)").arg(name);
    if (info.suffix() == QLatin1String("m4a") && !info.isSymLink() && info.isFile())
        return info.size() > 0 ? QStringLiteral("녹음 파일(%1)").arg(name) : QStringLiteral("빈 파일(%1, 0바이트)").arg(name);
    return name;
}

} // namespace

const QString StartRecovery::agedOutText = QStringLiteral(
    "이 캡처의 녹음은 프로그램이 끝나 있는 사이 보관 기간이 지나 지워졌습니다. 오디오를 다시 만들 수 없어 전사하지 "
    "않았습니다.");

StartRecovery::StartRecovery(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

QString StartRecovery::sessionsRoot() const { return parts_.coordinator->store().sessionsDirectory(); }

bool StartRecovery::removeWorkingFolder(const QString& id) const { return WorkingFolders(sessionsRoot()).remove(id); }

QList<std::pair<QString, KeptTranscript>> StartRecovery::keptTranscripts() const {
    QList<std::pair<QString, KeptTranscript>> out;
    const WorkingFolders folders(sessionsRoot());
    if (!folders.isRootReal()) return out;
    const QStringList names = QDir(folders.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        if (!folders.isRealFolder(name)) continue;
        if (auto kept = KeptTranscript::read(folders.pathOf(name))) out.append({name, std::move(*kept)});
    }
    return out;
}

bool StartRecovery::lacksItsStretches(const PendingSession& record) {
    if (!record.id.startsWith(CaptureId::rangePrefix) || !record.selections.isEmpty()) return false;
    if (record.stage != PendingSession::Stage::uploading || record.driveFileId || record.jobId) return false;
    // Its folder as a capture's is, or none yet: a link or a file in its place is no
    // capture of ours, and is removed itself as before.
    const QFileInfo place(QDir::cleanPath(record.sessionDirectory.toLocalFile()));
    if (place.isSymLink() || (place.exists() && !place.isDir())) return false;
    return !isRegularFile(QDir::cleanPath(record.audioURL.toLocalFile()));
}

QList<StartRecovery::SetAsideCapture> StartRecovery::setAsideUnreadable() {
    QList<SetAsideCapture> moved;
    const WorkingFolders folders(sessionsRoot());
    if (!folders.isRootReal()) return moved;
    const PendingStore::Listing listing = parts_.pendingStore.list();
    QStringList stretchless;
    for (const PendingSession& record : listing.records)
        if (lacksItsStretches(record)) stretchless.append(record.id);
    const QStringList unusable = listing.unusable + stretchless;
    QStringList names = QDir(folders.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    // A record whose capture has no folder (its audio never made) is set aside alone.
    const auto folderless = [&folders](const QString& id) {
        const QFileInfo place(folders.pathOf(id));
        return WorkingFolders::isCaptureName(id) && !place.exists() && !place.isSymLink();
    };
    for (const QString& id : unusable)
        if (folderless(id)) names.append(id);
    for (const QString& name : names) {
        if ((!folders.isRealFolder(name) && !folderless(name)) || parts_.registry->isLive(name)) continue;
        const bool recordUnreadable = unusable.contains(name);
        const bool transcriptUnreadable =
            folders.holds(name, KeptTranscript::fileName) && !KeptTranscript::read(folders.pathOf(name));
        if (!recordUnreadable && !transcriptUnreadable) continue;
        const QString why = stretchless.contains(name) ? QStringLiteral("구간 없는 pending 기록")
                            : recordUnreadable         ? QStringLiteral("pending 기록")
                                                       : QStringLiteral("보관된 회의록");
        // The record file goes with its folder, so that nothing of the capture is told apart;
        // never out of a record folder that is a link.
        const QString recordFile =
            listing.refused ? QString() : parts_.pendingStore.directory() + u'/' + name + QStringLiteral(".json");
        if (const auto place = folders.setAside(name, recordFile, QStringLiteral("pending.json"))) {
            SetAsideCapture aside{name, *place, {}, false};
            aside.kept = QDir(*place).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& entry : std::as_const(aside.kept)) {
                const QString path = *place + u'/' + entry;
                if (QFileInfo(entry).suffix() == QLatin1String("m4a") && isRegularFile(path) && QFileInfo(path).size() > 0)
                    aside.audio = true;
            }
            log(QStringLiteral("읽을 수 없는 캡처를 따로 둠 %1 (%2): %3 [%4]%5")
                    .arg(name, why, *place, aside.kept.join(QStringLiteral(", ")),
                         aside.audio ? QString() : QStringLiteral(" 오디오 없음")));
            moved.append(std::move(aside));
        } else {
            log(QStringLiteral("읽을 수 없는 캡처를 옮기지 못해 그대로 둠 %1 (%2)").arg(name, why));
        }
    }
    return moved;
}

void StartRecovery::removeLeftoverPartials() {
    // What "음성만 저장" was writing into the user's folder when the process ended.
    const UnfinishedSaves::Sweep saves = unfinishedSaves()->sweep();
    if (saves.removed > 0) log(QStringLiteral("이전 실행이 저장하다 만 오디오 파일 %1개 지움").arg(saves.removed));
    for (const UnfinishedSaves::Save& save : saves.cut) {
        UnsavedFile file{save.target, save.buffered, 0, {}};
        if (save.buffered) file.agedOutSeconds = secondsAgedOut(parts_.coordinator->store(), {*save.buffered});
        const bool unreached = saves.unreached.contains(save.target);
        if (unreached && save.partial) file.leftBehind = save.partial->name;
        log(QStringLiteral("이전 실행이 저장하지 못한 파일: %1%2")
                .arg(save.target, unreached ? QStringLiteral(" (폴더가 링크로 바뀌었거나 옮겨져 아무것도 지우지 않음)") : QString()));
        unsaved_.append(std::move(file));
    }
    const WorkingFolders folders(sessionsRoot());
    if (!folders.isRootReal()) return;
    const QStringList names = QDir(folders.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        // A capture of this run may be writing its own right now.
        if (!WorkingFolders::isCaptureName(name) || parts_.registry->isLive(name)) continue;
        if (const int removed = folders.removeLeftovers(name, CaptureRun::captureFileName))
            log(QStringLiteral("이전 실행이 쓰다 만 오디오 파일 %1개 지움 (%2)").arg(removed).arg(name));
    }
}

std::shared_ptr<const UnfinishedSaves> StartRecovery::unfinishedSaves() {
    return std::make_shared<const UnfinishedSaves>(AppPaths::saving());
}

QString StartRecovery::setAsideText(const QList<SetAsideCapture>& captures, const QString& folder) {
    constexpr qsizetype listed = 5;
    const bool anyAudio = std::any_of(captures.begin(), captures.end(), [](const auto& c) { return c.audio; });
    QString text = QStringLiteral("녹음 %1개의 기록을 읽을 수 없어 지우지 않고 아래 폴더로 옮겼습니다.\n").arg(captures.size());
    for (qsizetype i = 0; i < captures.size() && i < listed; ++i) {
        const SetAsideCapture& c = captures[i];
        QStringList what;
        for (const QString& entry : c.kept) what << describeEntry(c.place, entry);
        text += QStringLiteral("\n• %1: ").arg(QFileInfo(c.place).fileName());
        text += what.isEmpty() ? QStringLiteral("빈 폴더") : what.join(QStringLiteral(", "));
        if (!c.audio) text += QStringLiteral(" — 녹음 오디오 없음");
    }
    if (captures.size() > listed) text += QStringLiteral("\n• 그 밖에 %1개").arg(captures.size() - listed);
    text += u'\n';
    if (!anyAudio)
        text += QStringLiteral("\n녹음 오디오는 남아 있지 않습니다. 위에 적은 것만 옮겼습니다. 버퍼에서 고른 녹음이었다면 "
                               "그 구간이 버퍼에 남아 있는 동안 \"회의록 범위 선택…\"에서 다시 골라 회의록을 만들 수 "
                               "있습니다.\n");
    else if (std::any_of(captures.begin(), captures.end(), [](const auto& c) { return !c.audio; }))
        text += QStringLiteral("\n\"녹음 오디오 없음\"으로 적힌 것에는 녹음 파일이 없습니다.\n");
    text += QStringLiteral("\n폴더: %1").arg(AppPaths::shown(folder));
    return text;
}

std::shared_ptr<SessionWindowHandle> StartRecovery::reopenKept(const QString& id, const KeptTranscript& kept) {
    const QString folder = sessionsRoot() + u'/' + id;
    PendingSession place;
    place.id = id;
    place.sessionDirectory = QUrl::fromLocalFile(folder);
    place.audioURL = QUrl::fromLocalFile(folder + u'/' + CaptureRun::captureFileName);
    place.captureStart = kept.captureStart;
    place.captureEnd = kept.captureEnd;
    parts_.registry->claim(id);
    // Not ready before the transcript is in: a ready model with no lines would be kept.
    const auto window = parts_.sessions->open(place, kept.notes, SessionJobPhase::transcribing());
    window->model()->reopen(kept);
    log(QStringLiteral("보관된 회의록 다시 열기 %1 발화=%2").arg(id).arg(kept.utterances.size()));
    return window;
}

QString StartRecovery::unsavedText(const QList<UnsavedFile>& files) {
    QString text = files.size() == 1
                       ? QStringLiteral("\"음성만 저장…\"으로 저장하던 중에 프로그램이 끝나서 아래 파일은 저장되지 않았습니다.\n")
                       : QStringLiteral("\"음성만 저장…\"으로 저장하던 중에 프로그램이 끝나서 아래 파일 %1개는 저장되지 않았습니다.\n")
                             .arg(files.size());
    const auto when = [](double t) {
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(t * 1000))).toLocalTime().toString(QStringLiteral("M월 d일 HH:mm"));
    };
    for (const UnsavedFile& f : files) {
        text += QStringLiteral("\n• %1\n").arg(AppPaths::shown(f.target));
        if (f.leftBehind)
            text += QStringLiteral("  저장하던 폴더가 그사이 링크로 바뀌었거나 옮겨져서, 저장하다 만 숨은 파일(%1)은 "
                                   "지우지 않았습니다. 폴더를 옮겼다면 옮긴 곳에 남아 있을 수 있습니다.\n")
                        .arg(*f.leftBehind);
        if (!f.buffered) continue;
        const TimeRange r = *f.buffered;
        const QString stretch = QStringLiteral("고른 구간(%1–%2)").arg(when(r.lower), when(r.upper).section(u' ', -1));
        if (f.agedOutSeconds <= 0)
            text += QStringLiteral("  %1의 녹음은 아직 버퍼에 남아 있습니다. 보관 기간이 지나 지워지기 전에 "
                                   "\"회의록 범위 선택…\"에서 다시 골라 저장할 수 있습니다.\n").arg(stretch);
        else if (f.agedOutSeconds < r.length())
            text += QStringLiteral("  %1 가운데 앞쪽 %2 보관 기간이 지나 지워졌고, 나머지는 아직 버퍼에 남아 있어 "
                                   "\"회의록 범위 선택…\"에서 다시 골라 저장할 수 있습니다.\n")
                        .arg(stretch, KoreanParticle::attach(PrepareModel::durationText(f.agedOutSeconds), KoreanParticle::Pair::topic));
        else
            text += QStringLiteral("  %1의 녹음은 보관 기간이 지나 버퍼에서 지워졌습니다.\n").arg(stretch);
    }
    return text;
}

double StartRecovery::secondsAgedOut(const RingBufferStore& store, const QList<TimeRange>& ranges) {
    std::optional<double> earliest = store.earliestAvailableTime();
    if (const auto archive = store.archive()) {
        const std::optional<double> archived = archive->earliestAvailableTime();
        if (archived && (!earliest || *archived < *earliest)) earliest = archived;
    }
    double lost = 0;
    for (const TimeRange& r : ranges) lost += earliest ? std::clamp(*earliest - r.lower, 0.0, r.length()) : r.length();
    return lost;
}

bool StartRecovery::resumeComposition(const PendingSession& record) {
    const WorkingFolders folders(sessionsRoot());
    const QString folder = folders.pathOf(record.id);
    const QFileInfo place(folder);
    // A link or a file in the folder's place is never written through.
    if ((place.exists() || place.isSymLink()) && !folders.isRealFolder(record.id)) return false;
    if (!folders.isRootReal()) return false;
    parts_.registry->claim(record.id); // its folder and its upload belong to this run from now on

    PrepareModel::Outcome outcome;
    const QStringList streams = record.channels.isEmpty() ? RingBufferStore::streams() : record.channels;
    outcome.channels = ChannelSelection{streams.contains(QStringLiteral("mic")), streams.contains(QStringLiteral("sys"))};
    outcome.parameters = record.parameters.value_or(TranscriptionParameters::standard());
    outcome.notes = notesOf(record);
    outcome.selections = record.selections;
    outcome.selection = TimeRange{record.selections.first().lower, record.selections.last().upper};
    const CaptureOrigin origin = originOf(record);
    const PrepareModel::Source source = PrepareModel::Source::drag(outcome.selection);

    double chosen = 0;
    for (const TimeRange& r : record.selections) chosen += r.length();
    // Where the stretches lie: on the buffer as it was when they were chosen, whatever the
    // wall clock did since (a step by hand or by the network, a reboot).
    const double lost = secondsAgedOut(*parts_.run->bufferAsChosen(record), record.selections);
    log(QStringLiteral("이전 실행의 캡처 오디오 다시 만들기 %1 (%2초 중 %3초 지워짐)")
            .arg(record.id)
            .arg(chosen, 0, 'f', 0)
            .arg(std::ceil(lost), 0, 'f', 0));
    const auto window = parts_.sessions->open(record, outcome.notes, SessionJobPhase::preparing(CaptureProgress::extracting));
    if (chosen - lost < 0.5) {
        // Nothing of it is left to make: said in its window, which keeps the record until it closes.
        window->model()->setPhase(SessionJobPhase::failed(agedOutText));
        return true;
    }
    if (lost >= 1) emit audioAgedOut(record.id, record.captureStart, lost, chosen);
    CancelSource work;
    window->setWork(work);
    try {
        ensurePrivateFolder(folder);
    } catch (const Error& e) {
        log(QStringLiteral("캡처 자리 만들기 실패: ") + e.message());
        window->model()->setPhase(SessionJobPhase::failed(e.message()));
        parts_.run->armPreparation(window->model(), record, source, outcome, origin, {}, work.token());
        return true;
    }
    parts_.run->prepare(window->model(), record, source, outcome, origin, {}, work.token());
    return true;
}

QCoro::Task<void> StartRecovery::recoverPending() {
    const LifetimeGuard alive(this);
    const std::shared_ptr<DriveClient> drive = parts_.drive;
    QSet<QString> keep;
    // What cannot be read is moved where nothing below deletes it; the user is told where
    // (the audio of those captures is there still) once the windows of this start are open,
    // so that the notice is not hidden behind them.
    // What a kill left half-written goes first: it is no audio, and would be taken for some.
    removeLeftoverPartials();
    const QList<SetAsideCapture> moved = setAsideUnreadable();
    // Finished transcripts an earlier run kept open again first, each as it was left.
    QList<std::pair<QString, KeptTranscript>> kept = keptTranscripts();
    const auto takeKept = [&kept](const QString& id) -> std::optional<KeptTranscript> {
        for (qsizetype i = 0; i < kept.size(); ++i)
            if (kept[i].first == id) return kept.takeAt(i).second;
        return std::nullopt;
    };
    const WorkingFolders folders(sessionsRoot());
    const QList<PendingSession> records = parts_.pendingStore.all(); // each names its own folder
    for (PendingSession record : records) {
        if (!alive) co_return;
        if (parts_.registry->isLive(record.id)) continue; // a capture of this run
        record.sessionDirectory = QUrl::fromLocalFile(folders.pathOf(record.id));
        record.audioURL = QUrl::fromLocalFile(QDir::cleanPath(record.audioURL.toLocalFile()));
        // Its transcript had arrived: the tidying that the end of the process cut short is done now.
        if (const auto finished = takeKept(record.id)) {
            keep.insert(record.driveFileId.value_or(QString()));
            const auto window = reopenKept(record.id, *finished);
            parts_.jobs->settleKept(window->model(), record);
            continue;
        }
        // A record whose audio is still here resumes, as it was asked for; one that never
        // reached the job uploads the same file again.
        if (folders.isRealFolder(record.id) && isRegularFile(record.audioURL.toLocalFile())) {
            keep.insert(record.driveFileId.value_or(QString()));
            parts_.registry->claim(record.id); // its uploads from now on belong to this run
            log(QStringLiteral("이전 실행의 캡처 이어 가기 %1 (%2)").arg(record.id, PendingSession::stageName(record.stage)));
            const auto window = parts_.sessions->open(record, notesOf(record), SessionJobPhase::transcribing());
            parts_.jobs->startTranscription(record, window->model(),
                                            record.parameters.value_or(TranscriptionParameters::standard()), originOf(record));
            continue;
        }
        // A rewind whose stretches are not in its record is left for the user (set aside above,
        // or where it is when that failed), never taken for one with nothing to make.
        if (lacksItsStretches(record)) {
            log(QStringLiteral("구간 없는 pending 기록을 지우지 않고 둠 %1").arg(record.id));
            continue;
        }
        // A stretch of the buffer whose audio was still being made: made again, as it was asked.
        if (!record.selections.isEmpty() && !isRegularFile(record.audioURL.toLocalFile()) && resumeComposition(record))
            continue;
        if (record.driveFileId) co_await drive->reclaim(*record.driveFileId);
        if (!alive) co_return;
        removeWorkingFolder(record.id);
        parts_.pendingStore.remove(record.id);
    }
    for (const auto& [id, transcript] : std::as_const(kept))
        if (!parts_.registry->isLive(id)) reopenKept(id, transcript);
    if (!moved.isEmpty()) {
        const QString folder = WorkingFolders(sessionsRoot()).setAsideRoot();
        emit setAside(moved, folder);
    }
    if (!unsaved_.isEmpty()) {
        const QList<UnsavedFile> files = std::exchange(unsaved_, {});
        emit unsavedFiles(files);
    }
    co_await sweepDriveOrphans(keep);
    if (alive) cleanUpAbandonedSessionDirectories();
}

QCoro::Task<void> StartRecovery::sweepDriveOrphans(QSet<QString> keeping) {
    const LifetimeGuard alive(this);
    const std::shared_ptr<DriveClient> drive = parts_.drive;
    GoogleAuth* auth = parts_.auth;
    bool signedIn = false;
    try {
        signedIn = co_await auth->isSignedIn();
    } catch (...) {
    }
    if (!signedIn || !alive) co_return;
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
        log(QStringLiteral("Drive 스윕 실패: ") + Error::describe(failure));
        co_return;
    }
    if (!alive) co_return;
    // Uploads of captures begun in this run are not orphans, whatever stage they are in.
    auto isLive = [&](const DriveFile& f) { return alive && parts_.registry->ownsDriveFile(f.id, f.name); };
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
        if (failure) {
            log(QStringLiteral("Drive 스윕 실패: ") + Error::describe(failure));
            co_return;
        }
        const DriveSweep::Partition p = DriveSweep::partition(inFlight, keeping);
        for (const DriveFile& f : p.reclaimable)
            if (!isLive(f)) orphans.append(f);
        if (!p.skipped.isEmpty()) log(QStringLiteral("우리 파일이 아닌 것 %1개 건너뜀").arg(p.skipped.size()));
    }
    if (orphans.isEmpty()) co_return;
    log(QStringLiteral("방치 Drive 파일 %1개 회수").arg(orphans.size()));
    for (const DriveFile& f : orphans) {
        std::exception_ptr step;
        try {
            co_await drive->revokePublic(f.id);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("공유 해제 실패 %1: %2").arg(f.id, Error::describe(step)));
        step = nullptr;
        try {
            co_await drive->trash(f.id);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("휴지통 이동 실패 %1: %2").arg(f.id, Error::describe(step)));
    }
}

void StartRecovery::cleanUpAbandonedSessionDirectories() {
    const WorkingFolders folders(sessionsRoot());
    const QDir dir(folders.root());
    if (!dir.exists()) return;
    if (!folders.isRootReal()) {
        log(QStringLiteral("세션 폴더가 실제 폴더가 아니어서 정리하지 않음: ") + folders.root());
        return;
    }
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // A record file that cannot be read still holds its folder: its audio is never swept.
    const PendingStore::Listing listing = parts_.pendingStore.list();
    // A record folder that could not be read may hold a record for any of them.
    if (listing.refused) {
        log(QStringLiteral("pending 폴더를 읽지 못해 세션 폴더를 정리하지 않음: ") + folders.root());
        return;
    }
    QSet<QString> held(listing.unusable.begin(), listing.unusable.end());
    for (const PendingSession& record : listing.records) held.insert(record.id);
    for (const QString& name : entries) {
        if (!WorkingFolders::isCaptureName(name)) continue;
        if (held.contains(name) || parts_.registry->isLive(name)) continue;
        // A transcript, still to be reopened or one that cannot be read, keeps its folder.
        if (folders.holds(name, KeptTranscript::fileName)) continue;
        // A link is removed itself, never followed.
        folders.remove(name);
    }
}

} // namespace vt
