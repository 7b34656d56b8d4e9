/*
 * Checks whether the selection may become a capture, writes its audio to a chosen file, or writes
 * it to a temporary folder and uploads it. The two public actions raise their flag, then pass
 * copies of the pieces and channels to a coroutine, which works from its own frame so that it can
 * outlast this object. After its awaits, each coroutine cleans up through locals first and checks
 * its LifetimeGuard before it touches a member or emits. Results leave as signals; a cancelled job
 * just lowers its flag.
 */
#include "VellumtapeCore/Prepare/PrepareOutcome.h"

#include "VellumtapeCore/Composition/UnfinishedSaves.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Prepare/CaptureStart.h"
#include "VellumtapeCore/Prepare/PrepareSelection.h"
#include "VellumtapeCore/Prepare/PrepareServices.h"
#include "VellumtapeCore/Prepare/PrepareSource.h"
#include "VellumtapeCore/Prepare/PrepareSources.h"
#include "VellumtapeCore/Prepare/SelectionSet.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Rounds to the nearest millisecond instead of cutting off: 12.3456 s becomes 12346 ms. The result
// is in the machine's time zone.
QDateTime localTime(double epochSeconds) { return QDateTime::fromMSecsSinceEpoch(std::llround(epochSeconds * 1000)); }

} // namespace

// The source, selection and sources are kept as references and must outlive this object; only the
// services are co-owned.
PrepareOutcome::PrepareOutcome(const PrepareSource& source, const PrepareSelection& selection,
                               const PrepareSources& sources, std::shared_ptr<PrepareServices> services, QObject* parent)
    : QObject(parent), source_(source), selection_(selection), sources_(sources), services_(std::move(services)) {
    saveProgressTick_.setInterval(saveProgressTickMs);
    connect(&saveProgressTick_, &QTimer::timeout, this, [this] {
        // Compares whole percents, so progress from 0.421 to 0.428 stays at 42 and emits nothing.
        if (savePercent() == shownSavePercent_) return;
        shownSavePercent_ = savePercent();
        emit progressed();
    });
}

// Length is checked first, so a selection that is both too long and silent reports the length.
std::optional<StartBlocker> PrepareOutcome::blocker() const {
    const double total = SelectionSet::totalDuration(selection_.selections());
    if (total > PrepareSelection::maxPiece) return StartBlocker::tooLong(total);
    const QList<StreamSignal>& streams = sources_.streamSignals();
    if (source_.isUpload()) {
        // An upload is judged by its first stream alone, and an empty signal list does not block
        // it.
        if (!streams.isEmpty() && !streams.first().hasSignal) return StartBlocker::selectedChannelsSilent({});
        return std::nullopt;
    }
    return CaptureStart::blocker(sources_.channels(), streams);
}

void PrepareOutcome::setFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    emit stateChanged();
}

void PrepareOutcome::setSavingAudio(bool value) {
    if (value) saveProgressTick_.start();
    else saveProgressTick_.stop();
    // On a start, savingAudio_ is still false here, so this stores nothing and the first tick that
    // finds a percent reports it.
    shownSavePercent_ = savePercent();
    setFlag(savingAudio_, value);
}

std::optional<int> PrepareOutcome::savePercent() const {
    if (!savingAudio_ || !saveProgress_) return std::nullopt;
    // The fraction is cut to a whole percent, so 0.426 shows 42; a full 1.0 shows 99, because the
    // save is still running while this is read.
    return std::min(99, int(saveProgress_->fraction() * 100));
}

QString PrepareOutcome::saveButtonText() const {
    if (!savingAudio_) return QStringLiteral("음성만 저장…");
    const auto percent = savePercent();
    return percent ? QStringLiteral("저장 중… %1%").arg(*percent) : QStringLiteral("저장 중…");
}

void PrepareOutcome::setSendingDebrief(bool value) { setFlag(sendingDebrief_, value); }

QString PrepareOutcome::suggestedAudioFileName() const {
    if (source_.isUpload()) {
        const auto& placements = source_.plan.placements;
        QString name = QStringLiteral("녹음");
        if (!placements.isEmpty()) {
            const QString file = QFileInfo(placements.first().url.path()).fileName();
            const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
            // Only the last extension goes: "a.b.mp3" gives "a.b". A name whose only dot comes
            // first, such as ".wav", is kept whole.
            name = dot > 0 ? file.left(dot) : file;
        }
        return name + QStringLiteral(" 구간.m4a");
    }
    return localTime(selection_.selection().lower).toString(QStringLiteral("yyyy-MM-dd HHmm")) + QStringLiteral(" 녹음.m4a");
}

QString PrepareOutcome::debriefTitle() const {
    const QDateTime at = source_.isUpload() ? QDateTime::currentDateTime() : localTime(selection_.selection().lower);
    return QStringLiteral("회의 ") + at.toString(QStringLiteral("yyyy-MM-dd HHmm"));
}

// Needs a non-null pointer. Rethrowing is how the stored exception gets its type back, so that it
// can be described.
void PrepareOutcome::reportFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const QString text = Error::describe(e);
        DebugLog::shared().record(QStringLiteral("범위 창 작업 실패: ") + text);
        emit failed(text);
    } catch (...) {
    }
}

// The gaps between pieces count too: pieces 100–160 and 300–330 give 100–330. Other kinds of
// source, or no pieces, give nothing.
std::optional<TimeRange> PrepareOutcome::bufferedStretch() const {
    const QList<TimeRange>& pieces = selection_.selections();
    if (!source_.isDrag() || pieces.isEmpty()) return std::nullopt;
    TimeRange span = pieces.first();
    for (const TimeRange& piece : pieces) span = {std::min(span.lower, piece.lower), std::max(span.upper, piece.upper)};
    return span;
}

void PrepareOutcome::saveAudioOnly(const QString& path) {
    if (!services_->canSaveAudio()) return;
    // A new counter for each save, set before the flag goes up, so the percent never starts from
    // an earlier save's value.
    saveProgress_ = std::make_shared<WorkProgress>();
    // Must come before save(): a QCoro task runs at once up to its first suspension, so a save
    // that ends immediately would otherwise lower the flag before it was raised.
    setSavingAudio(true);
    save(services_, selection_.selections(), sources_.channels(), path, saveProgress_, services_->unfinishedSaves(),
         bufferedStretch());
}

QCoro::Task<void> PrepareOutcome::save(std::shared_ptr<PrepareServices> services, QList<TimeRange> pieces,
                                       ChannelSelection channels, QString path, std::shared_ptr<WorkProgress> progress,
                                       std::shared_ptr<const UnfinishedSaves> notes, std::optional<TimeRange> buffered) {
    const LifetimeGuard alive(this);
    // The export writes a hidden file beside the chosen one (PartialAudioFile) and
    // renames it over that file only once it is complete, so a failed save leaves an
    // earlier file of that name as it was. A kill meanwhile leaves the hidden file in the
    // user's folder and the file unwritten: the note lets the next start remove the one
    // and tell of the other.
    const QString note = notes ? notes->begin(path, buffered) : QString();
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
    // Runs after success, failure and cancellation alike, and before the lifetime check, so the
    // note is closed even when the window has gone.
    if (notes) notes->end(note);
    if (!alive) co_return;
    if (!cancelled && !failure) {
        QString line = QStringLiteral("음성만 저장: %1초").arg(qint64(SelectionSet::totalDuration(pieces)));
        if (pieces.size() >= 2) line += QStringLiteral(" %1개 구간").arg(pieces.size());
        DebugLog::shared().record(line);
        emit saved(path);
        // A slot connected to saved may have destroyed this object, so the guard is asked again
        // before the flag is touched.
        if (!alive) co_return;
    }
    setSavingAudio(false);
    if (failure) reportFailure(failure);
}

void PrepareOutcome::sendDebrief() {
    // Does nothing while a save or another send is running.
    if (!services_->canSaveAudio() || !services_->canUploadToDebrief() || busy()) return;
    setSendingDebrief(true);
    send(services_, selection_.selections(), sources_.channels(), debriefTitle());
}

QCoro::Task<void> PrepareOutcome::send(std::shared_ptr<PrepareServices> services, QList<TimeRange> pieces,
                                       ChannelSelection channels, QString title) {
    const LifetimeGuard alive(this);
    // A fresh private folder that nobody else can have prepared: it must not exist yet.
    const QString folder = QDir::tempPath() + QStringLiteral("/debrief-")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::exception_ptr failure;
    bool cancelled = false;
    bool made = false;
    try {
        // mkdir fails if the folder already exists, and made then stays false, so the clean-up
        // below removes only a folder created here.
        made = QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!made) throw FileSystemError::makingFolder(folder);
        const QString file = folder + QLatin1Char('/') + title + QStringLiteral(".m4a");
        // This progress object is separate from saveProgress_, so a send shows no percent on the
        // save button.
        auto saving = services->saveAudio(pieces, channels, file, std::make_shared<WorkProgress>());
        co_await std::move(saving);
        auto uploading = services->uploadToDebrief(file, title);
        co_await std::move(uploading);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The upload has ended by now, so the file is no longer needed; removal comes before the
    // lifetime check so that the audio does not stay behind when the window has closed.
    if (made) removeRecursively(folder);
    if (!alive) co_return;
    // Lowered before debriefSent, so listeners that end the window find busy() no longer held by
    // this send.
    setSendingDebrief(false);
    if (!cancelled && !failure) {
        emit debriefSent(QStringLiteral("Tessavin에 보냈습니다"),
                         QStringLiteral("\u201C") + title + QStringLiteral("\u201D 음성을 본인 Slack 계정으로 ") +
                             KoreanParticle::attach(QStringLiteral("Tessavin 봇 DM"), QStringLiteral("에")) +
                             QStringLiteral(" 올렸습니다. 화자 매핑과 회의록은 Slack의 그 DM에서 이어집니다."));
        co_return;
    }
    if (failure) reportFailure(failure);
}

} // namespace vt
