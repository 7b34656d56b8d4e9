#include "VellumtapeCore/Preview/WhisperModelStore.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/FileDownload.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/SignalWait.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace vt {

namespace {

PreviewModelError downloadFailed(const QString& detail) {
    return {PreviewModelErrorCode::downloadFailed, QStringLiteral("미리보기 전사 모델을 내려받지 못했습니다: ") + detail};
}

// The model's words for why the download failed.
PreviewModelError modelError(const DownloadError& e) {
    switch (e.code()) {
    case DownloadErrorCode::writeFailed:
        return {PreviewModelErrorCode::fileSystem, QStringLiteral("모델 파일을 쓸 수 없습니다: ") + e.detail()};
    case DownloadErrorCode::httpStatus: return downloadFailed(QStringLiteral("HTTP ") + QString::number(e.status()));
    // What went wrong and how much had come, in the download's own words.
    case DownloadErrorCode::tooSlow:
    case DownloadErrorCode::cutShort:
    case DownloadErrorCode::wrongSize: return downloadFailed(e.message());
    default: return downloadFailed(e.detail().isEmpty() ? e.message() : e.detail());
    }
}

} // namespace

struct WhisperModelStore::Download {
    bool done = false;
    QString folder;
    std::optional<PreviewModelError> error;
};

WhisperModelStore::WhisperModelStore(PreviewModelSettings settings, QObject* parent) : QObject(parent), settings_(std::move(settings)) {}

WhisperModelStore& WhisperModelStore::shared() {
    static auto* store = new WhisperModelStore();
    return *store;
}

QString WhisperModelStore::baseFolder() const {
    return AppPaths::models();
}

QString WhisperModelStore::repositoryFolder() const {
    return baseFolder() + '/' + settings_.repository;
}

QString WhisperModelStore::modelFolderPath() const {
    return repositoryFolder() + '/' + settings_.folderName();
}

QString WhisperModelStore::modelFilePath() const {
    return modelFolderPath() + '/' + settings_.fileName();
}

bool WhisperModelStore::isPresent() const {
    // Our own folder and marker only: a symlink in their place is no installed model.
    return isRealFolder(modelFolderPath()) && isRegularFile(modelFolderPath() + '/' + QLatin1String(readinessMarker));
}

QCoro::Task<QString> WhisperModelStore::modelFolder(const std::function<void(double)>& progress) {
    if (isPresent()) co_return modelFolderPath();
    std::shared_ptr<Download> shared = downloading_;
    if (!shared) {
        shared = std::make_shared<Download>();
        downloading_ = shared;
        try {
            QString folder = co_await download(progress);
            shared->folder = folder;
        } catch (const PreviewModelError& e) {
            shared->error = e;
        }
        shared->done = true;
        if (downloading_ == shared) downloading_.reset();
        // Waiters resume from the event loop, after this caller is done.
        QMetaObject::invokeMethod(this, &WhisperModelStore::downloadEnded, Qt::QueuedConnection);
    }
    while (!shared->done) co_await nextSignal(this, &WhisperModelStore::downloadEnded);
    if (shared->error) throw *shared->error;
    if (!shared->done) throw downloadFailed(QStringLiteral("취소됨"));
    const QString result = shared->folder;
    co_return result;
}

QCoro::Task<QString> WhisperModelStore::download(const std::function<void(double)>& reportProgress) {
    const std::function<void(double)> progress = reportProgress; // before the first suspension
    const QString staging = repositoryFolder() + QStringLiteral("/.staging-") + settings_.folderName();
    // A symlink planted as the staging folder goes itself; its target is never emptied.
    removeRecursively(staging);
    try {
        for (const QString& folder : {baseFolder(), repositoryFolder(), staging}) ensurePrivateFolder(folder);
    } catch (const FileSystemError&) {
        throw PreviewModelError(PreviewModelErrorCode::fileSystem, QStringLiteral("모델 폴더를 만들 수 없습니다: ") + staging);
    }
    const QString stagedPath = staging + '/' + settings_.fileName();
    auto giveUp = [&](PreviewModelError e) -> PreviewModelError {
        removeRecursively(staging);
        return e;
    };

    FileDownload::Request request;
    request.url = settings_.downloadURL();
    request.path = stagedPath;
    request.timeoutMs = stallTimeoutMs_;
    request.pace = pace_;
    request.sha256 = true;
    const qint64 expected = settings_.size;
    // Its exact size is known: a body that ends early or announces another size fails here.
    if (expected > 0) request.expectedSize = expected;
    request.progress = [progress, expected](qint64 got, qint64 total) {
        if (!progress) return;
        const qint64 whole = total > 0 ? total : expected;
        if (whole <= 0) return;
        // The download runs on the main thread, so its reports arrive there, in order and
        // before its end.
        progress(std::clamp(double(got) / double(whole), 0.0, 1.0));
    };
    std::optional<FileDownload::Result> fetched;
    try {
        // On disk before the marker says it is there: a short write or a full disk at the
        // end must not leave a truncated model marked as ready (a truncated model still loads).
        auto fetching = FileDownload::fetch(std::move(request));
        fetched = co_await std::move(fetching);
    } catch (const DownloadError& e) {
        throw giveUp(modelError(e));
    }
    const qint64 received = fetched->size;
    const QByteArray digest = fetched->sha256;
    if (received != settings_.size || digest != settings_.sha256) {
        DebugLog::shared().record(QStringLiteral("미리보기 전사 모델 검증 실패: %1바이트 (기대 %2), SHA-256 %3")
                                      .arg(received)
                                      .arg(settings_.size)
                                      .arg(QString::fromLatin1(digest)));
        throw giveUp(PreviewModelError(PreviewModelErrorCode::corrupt,
                                       QStringLiteral("내려받은 미리보기 전사 모델이 손상되었습니다 (크기 또는 SHA-256 불일치)")));
    }
    const QString folder = install(stagedPath);
    removeRecursively(staging);
    co_return folder;
}

QString WhisperModelStore::install(const QString& stagedFile) {
    const QString folder = modelFolderPath();
    // A folder left without its marker (an interrupted install) is replaced whole; a
    // symlink in its place goes itself.
    removeRecursively(folder);
    auto fail = [](const QString& what) {
        return PreviewModelError(PreviewModelErrorCode::fileSystem, QStringLiteral("모델을 설치할 수 없습니다: ") + what);
    };
    try {
        ensurePrivateFolder(folder);
    } catch (const FileSystemError&) {
        throw fail(folder);
    }
    if (!QFile::rename(stagedFile, modelFilePath())) throw fail(modelFilePath());
    try {
        writeFileAtomically(folder + '/' + QLatin1String(readinessMarker), settings_.sha256 + '\n');
    } catch (const FileSystemError& e) {
        throw fail(e.message());
    }
    return folder;
}

void WhisperModelStore::purgeOtherVariants() {
    const QDir repository(repositoryFolder());
    if (!repository.exists()) return;
    const QFileInfoList entries = repository.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name == settings_.folderName() || !name.startsWith(settings_.familyPrefix)) continue;
        const bool removed = removeRecursively(entry.absoluteFilePath());
        if (removed) {
            DebugLog::shared().record(QStringLiteral("안 쓰는 미리보기 전사 모델 삭제: ") + name);
        } else {
            DebugLog::shared().record(QStringLiteral("모델 삭제 실패 ") + name + QStringLiteral(": 삭제할 수 없습니다"));
        }
    }
}

} // namespace vt
