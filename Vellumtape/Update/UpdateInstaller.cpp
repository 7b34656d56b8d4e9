/*
 * Downloads a release, checks its signature, unpacks it and writes the script that swaps it for
 * the installed folder. downloadAndStage runs these steps in a fresh work folder and returns the
 * script's path; launchAndTerminate later starts that script and ends the app. Failures on the way
 * are thrown as UpdateInstallError, and the work folder is then removed. A failure log left at a
 * fixed path is picked up by consumeFailureLog. The coroutines read options_ after they resume, so
 * the installer must outlive them.
 */
#include "Update/UpdateInstaller.h"

#include "AppTermination.h"

#include "Logging/DebugLog.h"
#include "Support/AppPaths.h"
#include "Support/Background.h"
#include "Support/SafeFile.h"
#include "Update/ChildProcess.h"
#include "Update/GiteaUpdateConfig.h"
#include "Update/InstalledFolder.h"
#include "Update/MinisignSignature.h"
#include "Update/UpdateInstallError.h"
#include "Update/UpdateScript.h"
#include "Update/UpdateSignatureRule.h"
#include "Update/UpdateVerdict.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <qcoronetworkreply.h>

namespace vt {
namespace {

// The download loop counts hops from 0 up to and including this value: one first request and at
// most five redirects, six requests in all.
constexpr int maxRedirects = 5;
// Shared by downloadAndStage, which names folders with it, and the sweep, which deletes by it.
// Folders made under an older prefix would no longer be swept.
constexpr const char* workFolderPrefix = "vellumtape-update-";

// Applied before each hop, so a redirect to another scheme, such as file, ends the download. A
// relative address fails too, because it has no host.
bool isWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

QString UpdateInstaller::installedAppPathOfThisProcess() {
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QDir bin = exe.dir();
    // Only the installed layout <folder>/bin/vellumtape is a candidate; a build tree is not.
    // Whether <folder> is ours alone to replace is decided before every install
    // (ownInstalledFolderRefusal): a shared prefix holds the same layout.
    if (exe.fileName() != QLatin1String("vellumtape") || bin.dirName() != QLatin1String("bin")) return {};
    // cleanPath resolves the ".." as text: /opt/vellumtape/bin/.. becomes /opt/vellumtape.
    return QDir::cleanPath(bin.absolutePath() + QStringLiteral("/.."));
}

// An empty optional means the folder may be replaced; otherwise it holds the reason. The empty
// path is handled first, because it means that the app does not run from an installed layout.
std::optional<QString> UpdateInstaller::ownInstalledFolderRefusal() const {
    if (options_.installedAppPath.isEmpty())
        return QStringLiteral("설치된 폴더(bin/vellumtape)에서 실행된 앱이 아닙니다");
    return InstalledFolder::refusal(options_.installedAppPath);
}

UpdateInstaller::Options UpdateInstaller::defaultOptions() {
    Options o;
    o.installedAppPath = installedAppPathOfThisProcess();
    // The fetcher and the key are given as functions, so each is looked up when an update needs it
    // and not when the options are made.
    o.makeFetcher = [] { return GiteaUpdateConfig::fetcher(); };
    o.publicKey = [] { return GiteaUpdateConfig::publicKey(); };
    o.workRoot = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QStringLiteral("/vellumtape/update");
    o.pid = QCoreApplication::applicationPid();
    // Ends the loop at once: Qt's quit() would first ask every window, and one that refuses
    // its close (the onboarding, an unfinished tutorial) would keep the old app running.
    o.terminate = [] { QTimer::singleShot(300, QCoreApplication::instance(), [] { AppTermination::terminate(); }); };
    return o;
}

UpdateInstaller::UpdateInstaller(Options options) : options_(std::move(options)) {}

// The updater script is given this same path, so it and consumeFailureLog agree on where a failure
// is left.
QString UpdateInstaller::failureLogPath() {
    return AppPaths::applicationSupport() + QStringLiteral("/update-failure.log");
}

std::optional<QString> UpdateInstaller::consumeFailureLog() {
    const QString path = failureLogPath();
    const auto bytes = readRegularFile(path, 1024 * 1024);
    if (!bytes) return std::nullopt;
    // Removed before its text is looked at, so one failure is reported once and an empty log does
    // not stay behind.
    QFile::remove(path);
    const QString text = QString::fromUtf8(*bytes).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// A coroutine, so even the checks at the top reach the caller as an exception when the task is
// awaited. The tag is taken by value because the caller's string may be gone after the first
// suspension.
QCoro::Task<QString> UpdateInstaller::downloadAndStage(QString tag) const {
    // A missing factory and a factory that returns null both end as noToken.
    auto fetcher = options_.makeFetcher ? options_.makeFetcher() : nullptr;
    if (!fetcher) throw UpdateInstallError::noToken();
    // The script moves the installed folder aside and deletes it after the swap: only a
    // folder that is ours alone may go that way. Nothing is downloaded for any other.
    if (const auto refusal = ownInstalledFolderRefusal()) throw UpdateInstallError::failed(*refusal);
    // The tag names files below: only a version passes.
    if (!UpdateVerdict::versionComponents(tag) || tag.contains(QLatin1Char('/')))
        throw UpdateInstallError::failed(QStringLiteral("버전이 아닌 태그: ") + tag);

    try {
        ensurePrivateFolder(options_.workRoot);
    } catch (const Error& e) {
        throw UpdateInstallError::failed(QStringLiteral("작업 폴더를 만들지 못함: ") + e.message());
    }
    // The random name gives each attempt its own folder, so two attempts cannot overwrite each
    // other's files.
    const QString workDir = options_.workRoot + u'/' + QLatin1String(workFolderPrefix) +
                            QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        ensurePrivateFolder(workDir);
    } catch (const Error& e) {
        throw UpdateInstallError::failed(QStringLiteral("작업 폴더를 만들지 못함: ") + e.message());
    }
    try {
        auto staging = stage(tag, workDir, fetcher);
        // The await has to stand inside the try: returning the task unawaited would let stage's
        // exceptions pass by the cleanup below.
        co_return co_await std::move(staging);
    } catch (...) {
        // Nothing of a failed download stays behind.
        removeRecursively(workDir);
        // A bare throw passes the original exception on with its type unchanged.
        throw;
    }
}

// The order matters: archive and signature are both fetched, then checked, then unpacked, and the
// script is written last because it needs the unpacked folder. Cleaning up after a throw is left
// to downloadAndStage.
QCoro::Task<QString> UpdateInstaller::stage(QString tag, QString workDir,
                                            std::shared_ptr<GiteaReleaseFetcher> fetcher) const {
    auto fetching = fetcher->release(tag);
    const GiteaRelease release = co_await std::move(fetching);
    // Both files are required; a release without a signature is refused before anything is
    // downloaded.
    if (!release.archiveURL || !release.signatureURL) throw UpdateInstallError::assetNotFound();

    // For the tag 1.4.0 the files are vellumtape-1.4.0.tar.xz and vellumtape-1.4.0.tar.xz.minisig,
    // whatever names the server uses.
    const QString archive = workDir + QStringLiteral("/vellumtape-") + tag + QStringLiteral(".tar.xz");
    const QString signature = archive + QStringLiteral(".minisig");
    auto gettingArchive = download(*release.archiveURL, archive, fetcher);
    co_await std::move(gettingArchive);
    auto gettingSignature = download(*release.signatureURL, signature, fetcher);
    co_await std::move(gettingSignature);

    // Nothing is unpacked before the signature holds.
    auto verifying = verifySignature(archive, signature);
    co_await std::move(verifying);
    auto unpacking = unpack(archive, workDir);
    const QString staged = co_await std::move(unpacking);
    co_return writeUpdaterScript(staged, workDir);
}

// Writes the body to the file as it arrives instead of holding the whole archive in memory. It
// returns normally only for a 2xx answer whose bytes were written and flushed.
QCoro::Task<void> UpdateInstaller::download(QUrl url, QString path, std::shared_ptr<GiteaReleaseFetcher> fetcher) const {
    // The coroutine can resume from within a signal of the reply, so the manager and the reply are
    // released with deleteLater and not deleted on the spot.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> nam(
        new QNetworkAccessManager(), [](QNetworkAccessManager* m) { m->deleteLater(); });
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        if (!isWebAddress(url)) throw UpdateInstallError::failed(QStringLiteral("다운로드 주소가 올바르지 않음"));
        QNetworkRequest request(url);
        // Qt measures this from the last progress, so a slow download that keeps moving is not cut
        // off.
        request.setTransferTimeout(options_.downloadTimeoutMs);
        // Redirects are followed here, so that each hop decides for itself whether the
        // read token goes along (only to the release server).
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        HttpRequest auth;
        auth.url = url;
        fetcher->authorize(auth);
        for (const auto& [k, v] : auth.headers) request.setRawHeader(k, v);

        QFile file(path);
        // Each hop opens the file afresh and truncates it, so nothing from an earlier hop can
        // remain in it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw UpdateInstallError::failed(QStringLiteral("파일 저장 실패: ") + file.errorString());
        makePrivateFile(path);
        bool writeFailed = false;
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(nam->get(request),
                                                                       [](QNetworkReply* r) { r->deleteLater(); });
        QNetworkReply* raw = reply.get();
        // Takes what has arrived so far; it runs on each readyRead and once more after the end.
        // The body of a redirect or an error page is read but dropped, so only a 2xx body reaches
        // the file. After one failed write nothing more is written.
        auto drain = [raw, &file, &writeFailed] {
            if (!raw->isOpen()) return; // an aborted reply has nothing more
            const QByteArray chunk = raw->readAll();
            const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status >= 300 || chunk.isEmpty() || writeFailed) return;
            if (file.write(chunk) != chunk.size()) writeFailed = true;
        };
        QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
        // A reply that has already finished will not signal again, so it is awaited only while it
        // is still running.
        if (!raw->isFinished()) co_await raw;
        // Collects bytes that arrived without a readyRead of their own being handled.
        drain();
        QObject::disconnect(raw, &QNetworkReply::readyRead, nullptr, nullptr);

        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing status attribute converts to 0, which means that no HTTP answer came and the
        // network error has to explain the failure.
        if (status == 0) {
            // The transfer time-out ends a reply as a cancel does.
            if (raw->error() == QNetworkReply::OperationCanceledError || raw->error() == QNetworkReply::TimeoutError)
                throw UpdateInstallError::failed(QStringLiteral("다운로드 시간이 초과되었습니다."));
            throw UpdateInstallError::failed(raw->errorString());
        }
        if (status >= 300 && status < 400 && raw->hasRawHeader("Location")) {
            url = url.resolved(QUrl::fromEncoded(raw->rawHeader("Location")));
            continue;
        }
        if (status < 200 || status >= 300)
            throw UpdateInstallError::failed(QStringLiteral("Gitea 다운로드 HTTP ") + QString::number(status));
        // QFile buffers its writes, so a full disk may show only at the flush.
        if (writeFailed || !file.flush())
            throw UpdateInstallError::failed(QStringLiteral("파일 저장 실패: ") + file.errorString());
        file.close();
        co_return;
    }
    throw UpdateInstallError::failed(QStringLiteral("Gitea 다운로드: 리다이렉트가 너무 많음"));
}

// Returns normally only when the rule accepts the result; any other outcome deletes the archive
// and throws with the rule's reason. A missing public key is passed on to the rule as an empty key
// id.
QCoro::Task<void> UpdateInstaller::verifySignature(QString archive, QString signatureFile) const {
    const std::optional<MinisignPublicKey> key = options_.publicKey ? options_.publicKey() : std::nullopt;
    struct Outcome {
        std::optional<QString> stagedKeyId;
        bool verified = false;
    };
    // Runs in the background because checking means reading the whole archive. It captures copies,
    // so it shares no state with this coroutine.
    auto check = [archive, signatureFile, key]() -> Outcome {
        Outcome o;
        const auto text = readRegularFile(signatureFile, 64 * 1024);
        const auto signature = text ? MinisignSignature::parse(*text) : std::nullopt;
        // A signature file that cannot be read or parsed gives no key id, which lets the rule tell
        // this case from a wrong key.
        if (!signature) return o;
        o.stagedKeyId = signature->keyIdText();
        // The key ids are compared first, so the archive is not read for a signature made with
        // another key.
        o.verified = key && signature->keyId == key->keyId && signature->verifies(archive, *key);
        return o;
    };
    auto checking = runInBackground(std::move(check));
    const Outcome outcome = co_await std::move(checking);
    const auto verdict = UpdateSignatureRule::verdict(key ? std::optional<QString>(key->keyIdText()) : std::nullopt,
                                                      outcome.stagedKeyId, outcome.verified);
    if (verdict.accepted) co_return;
    // Logged only when the key ids match, that is, when the right key was named but the archive
    // did not pass the check.
    if (outcome.stagedKeyId && key && *outcome.stagedKeyId == key->keyIdText())
        DebugLog::shared().record(QStringLiteral("업데이트 minisign 서명 검증 실패: ") + QFileInfo(archive).fileName());
    QFile::remove(archive);
    throw UpdateInstallError::verifyFailed(verdict.reason);
}

// Unpacks into a subfolder of its own, so that findApp sees only what came out of the archive and
// not the downloads beside it.
QCoro::Task<QString> UpdateInstaller::unpack(QString archive, QString workDir) const {
    const QString into = workDir + QStringLiteral("/staged");
    try {
        ensurePrivateFolder(into);
    } catch (const Error& e) {
        throw UpdateInstallError::failed(e.message());
    }
    // With --no-same-owner the unpacked files belong to the user running the app, even when that
    // is root and the archive names other owners.
    auto untar = ChildProcess::run(QStringLiteral("tar"),
                                   {QStringLiteral("-xJf"), archive, QStringLiteral("-C"), into,
                                    QStringLiteral("--no-same-owner")},
                                   QProcessEnvironment::systemEnvironment(), options_.unpackTimeoutMs);
    const ChildProcess::Result result = co_await std::move(untar);
    if (!result.succeeded()) throw UpdateInstallError::failed(QStringLiteral("tar: ") + result.failureText());
    // The archive has served its purpose.
    QFile::remove(archive);
    if (auto app = findApp(into)) co_return *app;
    throw UpdateInstallError::appNotFoundInAsset();
}

// Looks one level down for a folder that holds bin/vellumtape, whatever the folder is called.
// Names are sorted, so if several match, the first by name is taken each time.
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

// Everything the script needs is fixed here, since it runs on after this process has gone. With
// /opt/vellumtape installed, the backup is /opt/vellumtape.update-bak beside it, and the relaunch
// uses /opt/vellumtape/bin/vellumtape, not the staged copy.
QString UpdateInstaller::writeUpdaterScript(const QString& stagedApp, const QString& workDir) const {
    UpdateScript::Values v;
    v.pid = options_.pid;
    v.installedPath = options_.installedAppPath;
    v.backupPath = options_.installedAppPath + QStringLiteral(".update-bak");
    v.stagedPath = stagedApp;
    v.failureLogPath = failureLogPath();
    v.workDir = workDir;
    v.errorPath = workDir + QStringLiteral("/tool.err");
    v.relaunchPath = options_.installedAppPath + QStringLiteral("/bin/vellumtape");
    const QString script = workDir + QStringLiteral("/apply-update.sh");
    try {
        writeFileAtomically(script, UpdateScript::text(v).toUtf8());
    } catch (const Error& e) {
        throw UpdateInstallError::failed(QStringLiteral("스크립트 저장 실패: ") + e.message());
    }
    // These flags add up to mode 0755: the owner may change the script, everyone else may read and
    // run it.
    if (!QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        throw UpdateInstallError::failed(QStringLiteral("스크립트 권한 설정 실패"));
    return script;
}

// Deletes by name alone, without knowing whether a folder is in use, so it must not run during a
// download or while a staged script still waits to be started.
void UpdateInstaller::sweepAbandonedWorkFolders() const {
    const QString root = options_.workRoot;
    // An empty path would make QDir list the current directory, so it is ruled out first.
    if (root.isEmpty() || !isRealFolder(root)) return;
    const QStringList names =
        QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    int removed = 0;
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String(workFolderPrefix))) continue;
        if (removeRecursively(root + u'/' + name)) ++removed;
    }
    if (removed > 0) DebugLog::shared().record(QStringLiteral("남은 업데이트 작업 폴더 %1개 삭제").arg(removed));
}

// Returns true once the shell has been started, which says nothing about how the script ends. On
// false the app is not ended and carries on.
bool UpdateInstaller::launchAndTerminate(const QString& script) const {
    // A staged script may wait a long while for a free moment: the folder is checked again.
    if (const auto refusal = ownInstalledFolderRefusal()) {
        DebugLog::shared().record(QStringLiteral("업데이트 스크립트를 시작하지 않음: ") + *refusal);
        return false;
    }
    // Detached, so the script survives this process. It starts in / so that its working directory
    // is not inside the folder being moved.
    const bool started = QProcess::startDetached(options_.shell, {script}, QStringLiteral("/"));
    if (!started) {
        DebugLog::shared().record(QStringLiteral("업데이트 스크립트를 시작하지 못함: ") + options_.shell);
        return false;
    }
    // Called only after a successful start, so the app never ends without a script to bring it
    // back. The default waits 300 ms, which lets this call return first.
    if (options_.terminate) options_.terminate();
    return true;
}

} // namespace vt
