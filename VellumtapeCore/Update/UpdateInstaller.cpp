#include "VellumtapeCore/Update/UpdateInstaller.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/FileDownload.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/AppTermination.h"
#include "VellumtapeCore/Support/Background.h"
#include "VellumtapeCore/Support/DiskSpace.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Support/SignalWait.h"
#include "VellumtapeCore/Update/ChildProcess.h"
#include "VellumtapeCore/Update/GiteaUpdateConfig.h"
#include "VellumtapeCore/Update/InstalledFolder.h"
#include "VellumtapeCore/Update/MinisignSignature.h"
#include "VellumtapeCore/Update/UpdateInstallError.h"
#include "VellumtapeCore/Update/UpdateScript.h"
#include "VellumtapeCore/Update/UpdateSignatureRule.h"
#include "VellumtapeCore/Update/UpdateVerdict.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vt {
namespace {

// A signature file is a few hundred bytes; the check reads at most this much of it.
constexpr qint64 signatureCeiling = 64 * 1024;
constexpr const char* workFolderPrefix = "vellumtape-update-";

// The first thing tar (or the decompressor it runs) reports as wrong: not the closing
// lines that only say that something went wrong before.
QString tarError(const ChildProcess::Result& result) {
    // tar names itself as it was started ("tar: ", "/usr/bin/tar: ").
    static const QRegularExpression self(QStringLiteral("^(\\S*/)?tar: "));
    static const QRegularExpression summary(QStringLiteral(
        "^(Exiting with failure status due to previous errors|Error is not recoverable: exiting now|"
        "Child returned status \\d+)$"));
    if (result.started && !result.timedOut) {
        for (QString line : QString::fromUtf8(result.err).split(QLatin1Char('\n'))) {
            line = line.trimmed().remove(self);
            if (line.isEmpty() || summary.match(line).hasMatch()) continue;
            return line;
        }
    }
    return result.failureText();
}

// Whether tar's complaint is a disk without room (in its own words or the system's,
// whichever language it speaks).
bool saysDiskFull(const QString& complaint) {
    for (const int err : {ENOSPC, EDQUOT})
        if (complaint.contains(QString::fromLocal8Bit(std::strerror(err)))) return true;
    return complaint.contains(QLatin1String("No space left on device")) ||
           complaint.contains(QLatin1String("Disk quota exceeded"));
}

// Why a downloaded file could not be kept, in the system's words; a disk without room
// says what it has left and what the download needs. The partial file goes first, so that
// the free space is what the user really has.
UpdateInstallError savingFailure(const QString& path, int err, std::optional<qint64> needed) {
    const QString reason = QString::fromLocal8Bit(std::strerror(err));
    if (err != ENOSPC && err != EDQUOT) return UpdateInstallError::failed(QStringLiteral("파일 저장 실패: ") + reason);
    QFile::remove(path);
    const auto free = freeDiskSpace(QFileInfo(path).absolutePath());
    return UpdateInstallError::diskFull(reason, free.value_or(0), needed);
}

// The installer's words for why a download of `path` failed.
UpdateInstallError installError(const DownloadError& e, const QString& path, const UpdateInstaller::SizeLimit& size,
                                qint64 limit) {
    switch (e.code()) {
    case DownloadErrorCode::writeFailed:
        return savingFailure(path, e.errnoValue(), size.announced ? size.announced : e.announcedSize());
    case DownloadErrorCode::tooLarge:
        return UpdateInstallError::failed(
            size.announced ? QStringLiteral("다운로드가 릴리스가 알린 크기(%1 바이트)를 넘어 멈췄습니다").arg(limit)
                           : QStringLiteral("다운로드가 상한(%1 바이트)을 넘어 멈췄습니다").arg(limit));
    case DownloadErrorCode::timedOut: return UpdateInstallError::failed(QStringLiteral("다운로드 시간이 초과되었습니다."));
    case DownloadErrorCode::wrongSize:
        return UpdateInstallError::failed(QStringLiteral("다운로드 크기(%1 바이트)가 릴리스가 알린 크기(%2 바이트)와 다릅니다")
                                              .arg(e.announcedSize().value_or(-1))
                                              .arg(size.announced.value_or(-1)));
    case DownloadErrorCode::cutShort:
    case DownloadErrorCode::tooSlow: return UpdateInstallError::failed(e.message());
    case DownloadErrorCode::httpStatus:
        return UpdateInstallError::failed(QStringLiteral("Gitea 다운로드 HTTP ") + QString::number(e.status()));
    case DownloadErrorCode::badAddress: return UpdateInstallError::failed(QStringLiteral("다운로드 주소가 올바르지 않음"));
    case DownloadErrorCode::tooManyRedirects:
        return UpdateInstallError::failed(QStringLiteral("Gitea 다운로드: 리다이렉트가 너무 많음"));
    case DownloadErrorCode::transport:
    case DownloadErrorCode::cancelled: break;
    }
    return UpdateInstallError::failed(e.detail());
}

} // namespace

QString UpdateInstaller::installedAppPathOfThisProcess() {
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QDir bin = exe.dir();
    // Only the installed layout <folder>/bin/vellumtape is a candidate; a build tree is not.
    // Whether <folder> is ours alone to replace is decided before every install
    // (ownInstalledFolderRefusal): a shared prefix holds the same layout.
    if (exe.fileName() != QLatin1String("vellumtape") || bin.dirName() != QLatin1String("bin")) return {};
    return QDir::cleanPath(bin.absolutePath() + QStringLiteral("/.."));
}

std::optional<QString> UpdateInstaller::ownInstalledFolderRefusal() const {
    if (options_.installedAppPath.isEmpty())
        return QStringLiteral("설치된 폴더(bin/vellumtape)에서 실행된 앱이 아닙니다");
    return InstalledFolder::refusal(options_.installedAppPath);
}

UpdateInstaller::Options UpdateInstaller::defaultOptions() {
    Options o;
    o.installedAppPath = installedAppPathOfThisProcess();
    o.makeFetcher = [] { return GiteaUpdateConfig::fetcher(); };
    o.publicKey = [] { return GiteaUpdateConfig::publicKey(); };
    o.workRoot = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QStringLiteral("/vellumtape/update");
    o.pid = QCoreApplication::applicationPid();
    o.swapTool = QCoreApplication::applicationDirPath() + QStringLiteral("/vellumtape-update-swap");
    // Ends the loop at once: Qt's quit() would first ask every window, and one that refuses
    // its close (the onboarding, an unfinished tutorial) would keep the old app running.
    o.terminate = [] { QTimer::singleShot(300, QCoreApplication::instance(), [] { AppTermination::terminate(); }); };
    return o;
}

UpdateInstaller::UpdateInstaller(Options options) : options_(std::move(options)) {}

QString UpdateInstaller::failureLogPath() {
    return AppPaths::applicationSupport() + QStringLiteral("/update-failure.log");
}

std::optional<QString> UpdateInstaller::consumeFailureLog() {
    const QString path = failureLogPath();
    const auto bytes = readRegularFile(path, 1024 * 1024);
    if (!bytes) return std::nullopt;
    QFile::remove(path);
    const QString text = QString::fromUtf8(*bytes).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QCoro::Task<QString> UpdateInstaller::downloadAndStage(QString tag, Progress progress) const {
    auto fetcher = options_.makeFetcher ? options_.makeFetcher() : nullptr;
    if (!fetcher) throw UpdateInstallError::noToken();
    // The script moves the installed folder aside and deletes it after the swap: only a
    // folder that is ours alone may go that way. Nothing is downloaded for any other.
    if (const auto refusal = ownInstalledFolderRefusal()) throw UpdateInstallError::failed(*refusal);
    // Without the exchange tool the swap could not go through: nothing is downloaded.
    if (!QFileInfo(options_.swapTool).isExecutable())
        throw UpdateInstallError::failed(QStringLiteral("폴더 교체 도구가 없습니다: ") + options_.swapTool);
    // The tag names files below: only a version passes.
    if (!UpdateVerdict::versionComponents(tag) || tag.contains(QLatin1Char('/')))
        throw UpdateInstallError::failed(QStringLiteral("버전이 아닌 태그: ") + tag);

    try {
        ensurePrivateFolder(options_.workRoot);
    } catch (const Error& e) {
        throw UpdateInstallError::failed(QStringLiteral("작업 폴더를 만들지 못함: ") + e.message());
    }
    const QString workDir = options_.workRoot + u'/' + QLatin1String(workFolderPrefix) +
                            QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        ensurePrivateFolder(workDir);
    } catch (const Error& e) {
        throw UpdateInstallError::failed(QStringLiteral("작업 폴더를 만들지 못함: ") + e.message());
    }
    try {
        auto staging = stage(tag, workDir, fetcher, std::move(progress));
        co_return co_await std::move(staging);
    } catch (...) {
        // Nothing of a failed download stays behind.
        removeRecursively(workDir);
        throw;
    }
}

QCoro::Task<QString> UpdateInstaller::stage(QString tag, QString workDir, std::shared_ptr<GiteaReleaseFetcher> fetcher,
                                            Progress progress) const {
    auto fetching = fetcher->release(tag);
    const GiteaRelease release = co_await std::move(fetching);
    if (!release.archiveURL || !release.signatureURL) throw UpdateInstallError::assetNotFound();

    const QString archive = workDir + QStringLiteral("/vellumtape-") + tag + QStringLiteral(".tar.xz");
    const QString signature = archive + QStringLiteral(".minisig");
    // Each download stops at the size the release gives (or at a fixed ceiling): a server
    // cannot fill the disk before the signature check refuses what it sent.
    auto gettingArchive = download(*release.archiveURL, archive, fetcher,
                                   {release.archiveSize, options_.archiveCeiling}, std::move(progress));
    co_await std::move(gettingArchive);
    auto gettingSignature =
        download(*release.signatureURL, signature, fetcher, {release.signatureSize, signatureCeiling});
    co_await std::move(gettingSignature);

    // Nothing is unpacked before the signature holds.
    auto verifying = verifySignature(archive, signature);
    co_await std::move(verifying);
    auto unpacking = unpack(archive, workDir);
    const QString staged = co_await std::move(unpacking);
    checkStaged(staged, tag);
    // What was checked is what the script puts in place: it compares its copy with these
    // checksums right before the exchange.
    auto sum = [staged] { return InstalledFolder::checksums(staged); };
    auto summing = runInBackground(std::move(sum));
    const std::optional<QByteArray> sums = co_await std::move(summing);
    if (!sums) throw UpdateInstallError::failed(QStringLiteral("새 버전 폴더의 파일을 읽지 못했습니다: ") + staged);
    try {
        writeFileAtomically(sumsPath(workDir), *sums);
    } catch (const Error& e) {
        throw UpdateInstallError::failed(QStringLiteral("파일 목록 저장 실패: ") + e.message());
    }
    co_return writeUpdaterScript(staged, workDir);
}

void UpdateInstaller::checkStaged(const QString& staged, const QString& tag) {
    // The signature says who made the archive, not what it holds: only what the release's
    // own marker lists goes into place, so that the installed folder stays the app's own.
    if (const auto refusal = InstalledFolder::releaseRefusal(staged)) throw UpdateInstallError::failed(*refusal);
    // The version is the staged program's own, not the server's word: a signed older
    // release under a newer tag is not installed.
    const QString version = InstalledFolder::version(staged).value_or(QString());
    const auto parts = UpdateVerdict::versionComponents(version);
    const auto tagParts = UpdateVerdict::versionComponents(tag);
    if (!parts || !tagParts || UpdateVerdict::compare(*parts, *tagParts) != 0)
        throw UpdateInstallError::failed(QStringLiteral("새 버전 폴더의 버전(%1)이 태그(%2)와 다릅니다")
                                             .arg(version.isEmpty() ? QStringLiteral("없음") : version, tag));
    const QString running = Config::versionOrDev();
    if (!UpdateVerdict::isNewer(version, running))
        throw UpdateInstallError::failed(
            QStringLiteral("새 버전 폴더의 버전(%1)이 실행 중인 버전(%2)보다 새롭지 않습니다").arg(version, running));
}

QCoro::Task<void> UpdateInstaller::download(QUrl url, QString path, std::shared_ptr<GiteaReleaseFetcher> fetcher,
                                            SizeLimit size, Progress progress) const {
    const qint64 limit = size.announced ? std::min(*size.announced, size.ceiling) : size.ceiling;
    if (size.announced && *size.announced > size.ceiling)
        throw UpdateInstallError::failed(QStringLiteral("릴리스가 알린 크기(%1 바이트)가 상한(%2 바이트)을 넘습니다")
                                             .arg(*size.announced)
                                             .arg(size.ceiling));
    FileDownload::Request request;
    request.url = url;
    request.path = path;
    request.timeoutMs = options_.downloadTimeoutMs;
    request.pace = options_.downloadPace;
    request.ceiling = limit;
    request.expectedSize = size.announced;
    // Each hop decides for itself whether the read token goes along (only to the release server).
    request.authorize = [fetcher](HttpRequest& hop) { fetcher->authorize(hop); };
    request.progress = std::move(progress);
    std::optional<FileDownload::Result> fetched;
    try {
        auto fetching = FileDownload::fetch(std::move(request));
        fetched = co_await std::move(fetching);
    } catch (const DownloadError& e) {
        throw installError(e, path, size, limit);
    }
    if (size.announced && fetched->size != *size.announced)
        throw UpdateInstallError::failed(QStringLiteral("다운로드 크기(%1 바이트)가 릴리스가 알린 크기(%2 바이트)와 다릅니다")
                                             .arg(fetched->size)
                                             .arg(*size.announced));
}

QCoro::Task<void> UpdateInstaller::verifySignature(QString archive, QString signatureFile) const {
    const std::optional<MinisignPublicKey> key = options_.publicKey ? options_.publicKey() : std::nullopt;
    struct Outcome {
        std::optional<QString> stagedKeyId;
        bool verified = false;
    };
    auto check = [archive, signatureFile, key]() -> Outcome {
        Outcome o;
        const auto text = readRegularFile(signatureFile, 64 * 1024);
        const auto signature = text ? MinisignSignature::parse(*text) : std::nullopt;
        if (!signature) return o;
        o.stagedKeyId = signature->keyIdText();
        o.verified = key && signature->keyId == key->keyId && signature->verifies(archive, *key);
        return o;
    };
    auto checking = runInBackground(std::move(check));
    const Outcome outcome = co_await std::move(checking);
    const auto verdict = UpdateSignatureRule::verdict(key ? std::optional<QString>(key->keyIdText()) : std::nullopt,
                                                      outcome.stagedKeyId, outcome.verified);
    if (verdict.accepted) co_return;
    if (outcome.stagedKeyId && key && *outcome.stagedKeyId == key->keyIdText())
        DebugLog::shared().record(QStringLiteral("업데이트 minisign 서명 검증 실패: ") + QFileInfo(archive).fileName());
    QFile::remove(archive);
    throw UpdateInstallError::verifyFailed(verdict.reason);
}

QCoro::Task<QString> UpdateInstaller::unpack(QString archive, QString workDir) const {
    const QString into = workDir + QStringLiteral("/staged");
    try {
        ensurePrivateFolder(into);
    } catch (const Error& e) {
        throw UpdateInstallError::failed(e.message());
    }
    // Without warnings, what tar says on a failure is the error itself (a time stamp in the
    // future would otherwise come first).
    auto untar = ChildProcess::run(QStringLiteral("tar"),
                                   {QStringLiteral("-xJf"), archive, QStringLiteral("-C"), into,
                                    QStringLiteral("--no-same-owner"), QStringLiteral("--warning=none")},
                                   QProcessEnvironment::systemEnvironment(), options_.unpackTimeoutMs);
    const ChildProcess::Result result = co_await std::move(untar);
    if (!result.succeeded()) {
        const QString why = tarError(result);
        // A disk that took the download but not what it holds (tar may only say that it
        // wrote less than it meant to): what was unpacked and the archive go first, so
        // that the free space is what the user really has.
        const auto left = freeDiskSpace(into);
        if (saysDiskFull(why) || (left && *left < 1024 * 1024)) {
            removeRecursively(into);
            QFile::remove(archive);
            const auto free = freeDiskSpace(workDir);
            throw UpdateInstallError::diskFull(why, free.value_or(0), std::nullopt, true);
        }
        throw UpdateInstallError::failed(QStringLiteral("tar: ") + why);
    }
    // The archive has served its purpose.
    QFile::remove(archive);
    if (auto app = findApp(into)) co_return *app;
    throw UpdateInstallError::appNotFoundInAsset();
}

std::optional<QString> UpdateInstaller::findApp(const QString& under) {
    const QStringList names = QDir(under).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QString folder = under + QLatin1Char('/') + name;
        if (isRealFolder(folder) && isRealFolder(folder + QStringLiteral("/bin")) &&
            isRegularFile(folder + QStringLiteral("/bin/vellumtape")))
            return folder;
    }
    return std::nullopt;
}

QString UpdateInstaller::writeUpdaterScript(const QString& stagedApp, const QString& workDir) const {
    UpdateScript::Values v;
    v.pid = options_.pid;
    v.installedPath = options_.installedAppPath;
    v.backupPath = backupPath();
    v.newPath = newPath();
    v.stagedPath = stagedApp;
    v.failureLogPath = failureLogPath();
    v.workDir = workDir;
    v.errorPath = workDir + QStringLiteral("/tool.err");
    v.sumsPath = sumsPath(workDir);
    v.relaunchPath = options_.installedAppPath + QStringLiteral("/bin/vellumtape");
    v.swapToolPath = options_.swapTool;
    const QString script = workDir + QStringLiteral("/apply-update.sh");
    try {
        writeFileAtomically(script, UpdateScript::text(v).toUtf8());
    } catch (const Error& e) {
        throw UpdateInstallError::failed(QStringLiteral("스크립트 저장 실패: ") + e.message());
    }
    if (!QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        throw UpdateInstallError::failed(QStringLiteral("스크립트 권한 설정 실패"));
    return script;
}

QString UpdateInstaller::sumsPath(const QString& workDir) { return workDir + QStringLiteral("/staged.sha256"); }

QString UpdateInstaller::backupPath() const { return options_.installedAppPath + QStringLiteral(".update-bak"); }

QString UpdateInstaller::newPath() const { return options_.installedAppPath + QStringLiteral(".update-new"); }

namespace {

// The lock the updater script holds on the folder around the installed one while it
// swaps (flock); closed when it goes out of scope.
class SwapLock {
public:
    explicit SwapLock(const QString& installed) {
        fd_ = ::open(QFile::encodeName(QFileInfo(installed).absolutePath()).constData(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened for the lock cannot be locked by the script either.
        held_ = fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~SwapLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    SwapLock(const SwapLock&) = delete;
    SwapLock& operator=(const SwapLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

void writeInterruptedLog(const QString& installed) {
    const QString log = QString::fromUtf8(UpdateScript::interruptedLine) + QStringLiteral("\n대상: ") + installed +
                        QStringLiteral("\n시각: ") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                        QLatin1Char('\n');
    try {
        ensurePrivateFolder(QFileInfo(UpdateInstaller::failureLogPath()).absolutePath());
        writeFileAtomically(UpdateInstaller::failureLogPath(), log.toUtf8());
    } catch (const Error& e) {
        DebugLog::shared().record(QStringLiteral("업데이트 실패 기록을 쓰지 못함: ") + e.message());
    }
}

bool entryExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

bool UpdateInstaller::recoverInterruptedSwap() const {
    const QString installed = options_.installedAppPath;
    if (installed.isEmpty()) return false;
    const QString backup = backupPath();
    const QString aside = newPath();
    if (!isRealFolder(backup) && !entryExists(aside)) return false;
    const SwapLock lock(installed);
    if (!lock.held()) {
        DebugLog::shared().record(QStringLiteral("업데이트 교체가 진행 중이라 설치 폴더 옆을 정리하지 않음: ") + installed);
        return false;
    }
    bool interrupted = false;
    if (isRealFolder(backup)) {
        if (InstalledFolder::isWhole(installed)) {
            // The swap went through and only the old folder's removal was cut short.
            removeRecursively(backup);
        } else if (!InstalledFolder::isWhole(backup)) {
            DebugLog::shared().record(QStringLiteral("업데이트 백업도 불완전해 되돌리지 않음: ") + backup);
        } else {
            // Renames only, as in the updater script: the incomplete folder goes aside first.
            removeRecursively(aside);
            const QByteArray installedName = QFile::encodeName(installed);
            if ((entryExists(installed) &&
                 ::rename(installedName.constData(), QFile::encodeName(aside).constData()) != 0) ||
                ::rename(QFile::encodeName(backup).constData(), installedName.constData()) != 0) {
                DebugLog::shared().record(QStringLiteral("업데이트 백업을 되돌리지 못함: ") + backup);
            } else {
                DebugLog::shared().record(QStringLiteral("중단된 업데이트 교체를 되돌림: ") + installed);
                interrupted = true;
            }
        }
    }
    if (entryExists(aside) && InstalledFolder::isWhole(installed)) {
        // Beside a whole installed folder: either the copy that was never exchanged into
        // place (a swap stopped before its one step), or the old folder that the exchange
        // put aside, which is older than the installed one.
        const auto here = InstalledFolder::version(installed);
        const auto there = InstalledFolder::version(aside);
        const bool swapped = here && there && UpdateVerdict::isNewer(*here, *there);
        removeRecursively(aside);
        DebugLog::shared().record((swapped ? QStringLiteral("업데이트 교체 후 남은 이전 폴더를 지움: ")
                                           : QStringLiteral("교체되지 않은 업데이트 사본을 지움: ")) +
                                  aside);
        if (!swapped) interrupted = true;
    }
    if (interrupted) writeInterruptedLog(installed);
    return interrupted;
}

void UpdateInstaller::sweepAbandonedWorkFolders() const {
    const QString root = options_.workRoot;
    if (root.isEmpty() || !isRealFolder(root)) return;
    const QStringList names =
        QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    int removed = 0;
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String(workFolderPrefix))) continue;
        // Renamed away first, in one step: the starter of an updater script that is still on
        // its way claims the program's start inside the folder, and must find no folder
        // rather than one half deleted (where its claim would be the second).
        const QString path = root + u'/' + name;
        const QString gone = root + u'/' + QLatin1String(workFolderPrefix) + QStringLiteral("gone-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces);
        const bool moved = ::rename(QFile::encodeName(path).constData(), QFile::encodeName(gone).constData()) == 0;
        if (removeRecursively(moved ? gone : path)) ++removed;
    }
    if (removed > 0) DebugLog::shared().record(QStringLiteral("남은 업데이트 작업 폴더 %1개 삭제").arg(removed));
}

bool UpdateInstaller::launchAndTerminate(const QString& script) const {
    // A staged script may wait a long while for a free moment: the folder is checked again.
    if (const auto refusal = ownInstalledFolderRefusal()) {
        DebugLog::shared().record(QStringLiteral("업데이트 스크립트를 시작하지 않음: ") + *refusal);
        return false;
    }
    const bool started = QProcess::startDetached(options_.shell, {script}, QStringLiteral("/"));
    if (!started) {
        DebugLog::shared().record(QStringLiteral("업데이트 스크립트를 시작하지 못함: ") + options_.shell);
        return false;
    }
    if (options_.terminate) options_.terminate();
    return true;
}

} // namespace vt
