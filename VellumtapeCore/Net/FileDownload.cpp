#include "VellumtapeCore/Net/FileDownload.h"

#include "VellumtapeCore/Support/AtomicFileWriter.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SignalWait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vt {
namespace {

bool isWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

QString codeText(DownloadErrorCode code) {
    switch (code) {
    case DownloadErrorCode::badAddress: return QStringLiteral("다운로드 주소가 올바르지 않음");
    case DownloadErrorCode::tooManyRedirects: return QStringLiteral("리다이렉트가 너무 많음");
    case DownloadErrorCode::httpStatus: return QStringLiteral("다운로드 HTTP 오류");
    case DownloadErrorCode::timedOut: return QStringLiteral("다운로드 시간이 초과되었습니다.");
    case DownloadErrorCode::transport: return QStringLiteral("다운로드 실패");
    case DownloadErrorCode::cancelled: return QStringLiteral("다운로드가 취소되었습니다.");
    case DownloadErrorCode::tooLarge: return QStringLiteral("다운로드가 상한을 넘어 멈췄습니다");
    case DownloadErrorCode::wrongSize: return QStringLiteral("서버가 알린 크기가 받을 파일의 크기와 다릅니다");
    case DownloadErrorCode::cutShort: return QStringLiteral("다운로드가 중간에 끊겼습니다");
    case DownloadErrorCode::tooSlow: return QStringLiteral("다운로드가 너무 느려 멈췄습니다");
    case DownloadErrorCode::writeFailed: return QStringLiteral("파일 저장 실패");
    }
    return {};
}

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString kilobytes(qint64 bytes) { return QString::number((bytes + 1023) / 1024); }

// Only a folder nobody else may write (or look) into keeps what stands in it ours, and
// what stands at the target's name is never opened: a file of its own (one name, regular)
// is replaced at the end; anything else there is not ours to replace. 0, or the errno
// that stands for what is in the way (`why` says it).
int checkPlace(int folderFd, const QByteArray& name, const QString& path, QString& why) {
    struct stat st {};
    if (::fstat(folderFd, &st) != 0) {
        const int err = errno;
        why = systemText(err);
        return err;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
        why = QStringLiteral("내려받을 폴더가 이 사용자만 쓰는 폴더가 아닙니다: ") + QFileInfo(path).absolutePath();
        return EACCES;
    }
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        why = S_ISLNK(st.st_mode)  ? QStringLiteral("받을 자리에 링크가 있습니다: ") + path
              : S_ISREG(st.st_mode) ? QStringLiteral("받을 자리의 파일에 다른 이름이 더 있습니다: ") + path
                                     : QStringLiteral("받을 자리에 일반 파일이 아닌 것이 있습니다: ") + path;
        return EEXIST;
    }
    return 0;
}

} // namespace

DownloadError::DownloadError(DownloadErrorCode code, QString detail)
    : CodedError(code, codeText(code) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)),
      detail_(std::move(detail)) {}

QCoro::Task<FileDownload::Result> FileDownload::fetch(Request r) {
    if (r.cancel.isCancelled()) throw DownloadError(DownloadErrorCode::cancelled, {});
    // The body goes into a new file under a fresh hidden name in the target's folder (the
    // folder itself not reached through a link at its name), removed on every way out
    // unless it was renamed to the target.
    std::optional<AtomicFileWriter> file;
    try {
        AtomicFileWriter::Options place;
        place.temporaryName = u'.' + QFileInfo(r.path).fileName() + QStringLiteral(".part-") +
                              QUuid::createUuid().toString(QUuid::Id128);
        place.folderThroughLink = false;
        place.beforeCreate = [&r](int folderFd, const QByteArray& name) {
            QString why;
            if (const int err = checkPlace(folderFd, name, r.path, why)) {
                DownloadError e(DownloadErrorCode::writeFailed, why);
                e.errno_ = err;
                throw e;
            }
        };
        file.emplace(r.path, place);
    } catch (const FileSystemError& e) {
        DownloadError d(DownloadErrorCode::writeFailed,
                        e.systemError() == EINVAL ? QStringLiteral("파일 이름이 없습니다: ") + r.path
                                                  : systemText(e.systemError()));
        d.errno_ = e.systemError();
        throw d;
    }
    QNetworkAccessManager* nam = HttpClient::threadManager();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The body never goes past the ceiling nor the size it must have.
    qint64 limit = r.ceiling.value_or(-1);
    if (r.expectedSize && (limit < 0 || *r.expectedSize < limit)) limit = *r.expectedSize;
    const int paceWindowMs = std::max(1, r.pace.windowMs);
    QUrl url = r.url;

    for (int hop = 0; hop <= maxRedirects; ++hop) {
        if (!isWebAddress(url)) throw DownloadError(DownloadErrorCode::badAddress, url.toDisplayString());
        QNetworkRequest request(url);
        request.setTransferTimeout(r.timeoutMs);
        // Each hop decides for itself which headers go along.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The bytes as they are stored: their count is the one Content-Length gives.
        request.setRawHeader("Accept-Encoding", "identity");
        HttpRequest hopRequest;
        hopRequest.url = url;
        if (r.authorize) r.authorize(hopRequest);
        for (const auto& [k, v] : hopRequest.headers) request.setRawHeader(k, v);

        int writeErrno = 0;
        bool tooLarge = false;
        bool wrongSize = false;
        bool tooSlow = false;
        qint64 written = 0;
        qint64 paced = 0; // of the body, by the end of the last window
        std::optional<qint64> announced;
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(nam->get(request),
                                                                       [](QNetworkReply* p) { p->deleteLater(); });
        QNetworkReply* raw = reply.get();
        QTimer pace;
        pace.setInterval(paceWindowMs);
        QObject::connect(&pace, &QTimer::timeout, raw, [&] {
            if (raw->isFinished()) return;
            if (written - paced < r.pace.minimumBytes) {
                tooSlow = true;
                raw->abort();
                return;
            }
            paced = written;
        });
        auto drain = [&] {
            if (!raw->isOpen()) return; // an aborted reply has nothing more
            const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool ok = status >= 200 && status < 300;
            const QVariant lengthHeader = raw->header(QNetworkRequest::ContentLengthHeader);
            const qint64 length = lengthHeader.isValid() ? lengthHeader.toLongLong() : -1;
            if (ok && length >= 0) announced = length;
            if (ok && r.expectedSize && length >= 0 && length != *r.expectedSize) wrongSize = true;
            if (ok && limit >= 0 && length > limit) tooLarge = true;
            // The body's pace is kept from its first byte on.
            if (ok && !pace.isActive() && !wrongSize && !tooLarge) pace.start();
            const QByteArray chunk = tooLarge || wrongSize ? QByteArray() : raw->readAll();
            if (ok && limit >= 0 && written + chunk.size() > limit) tooLarge = true;
            if (tooLarge || wrongSize) {
                // Not a byte more: the reply ends here.
                raw->abort();
                return;
            }
            // A redirect's or an error's body is not the file.
            if (!ok || chunk.isEmpty() || writeErrno) return;
            try {
                file->write(chunk);
            } catch (const FileSystemError& e) {
                // Nothing more can be kept: the rest is not fetched.
                writeErrno = e.systemError() ? e.systemError() : EIO;
                raw->abort();
                return;
            }
            if (r.sha256) hash.addData(chunk);
            written += chunk.size();
            if (r.progress) r.progress(written, announced.value_or(r.expectedSize.value_or(-1)));
        };
        QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, drain);
        // A cancel ends the transfer at once, from the event loop.
        const auto cancelled = std::make_shared<bool>(false);
        const CancelWatch watch(r.cancel, raw, [raw, cancelled] {
            if (raw->isFinished()) return;
            *cancelled = true;
            raw->abort();
        });
        // Resumed from the event loop, not inside the reply's `finished` (the end may show a dialog).
        if (!raw->isFinished()) co_await nextSignal(raw, &QNetworkReply::finished);
        pace.stop();
        drain();
        QObject::disconnect(raw, nullptr, nullptr, nullptr);

        const auto fail = [&](DownloadErrorCode code, const QString& detail) {
            DownloadError e(code, detail);
            e.announced_ = announced;
            e.errno_ = writeErrno;
            e.received_ = written;
            e.status_ = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return e;
        };
        // Of `whole` bytes (when known), how many came.
        const auto share = [&](qint64 whole) {
            return whole < 0 ? QStringLiteral("%1 바이트").arg(written)
                             : QStringLiteral("%1 / %2 바이트").arg(written).arg(whole);
        };
        if (*cancelled || r.cancel.isCancelled()) throw fail(DownloadErrorCode::cancelled, {});
        if (writeErrno) throw fail(DownloadErrorCode::writeFailed, systemText(writeErrno));
        if (wrongSize)
            throw fail(DownloadErrorCode::wrongSize,
                       QStringLiteral("%1 바이트 (받을 크기 %2 바이트)").arg(announced.value_or(-1)).arg(*r.expectedSize));
        if (tooLarge) throw fail(DownloadErrorCode::tooLarge, QString::number(limit));
        if (tooSlow)
            throw fail(DownloadErrorCode::tooSlow, QStringLiteral("%1초 동안 %2KB 미만 (%3)")
                                                       .arg(paceWindowMs / 1000.0)
                                                       .arg(kilobytes(r.pace.minimumBytes))
                                                       .arg(share(announced.value_or(r.expectedSize.value_or(-1)))));
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0) {
            // The transfer timeout ends a reply as an abort does.
            if (raw->error() == QNetworkReply::OperationCanceledError || raw->error() == QNetworkReply::TimeoutError)
                throw fail(DownloadErrorCode::timedOut, raw->errorString());
            throw fail(DownloadErrorCode::transport, raw->errorString());
        }
        if (status >= 300 && status < 400 && raw->hasRawHeader("Location")) {
            const QUrl next = url.resolved(QUrl::fromEncoded(raw->rawHeader("Location")));
            if (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https"))
                throw fail(DownloadErrorCode::badAddress, next.toDisplayString());
            url = next;
            continue;
        }
        if (status < 200 || status >= 300) throw fail(DownloadErrorCode::httpStatus, QString::number(status));
        // A body is whole only at its full length: Qt ends a reply whose connection closed
        // early as if it had come whole.
        const std::optional<qint64> whole = announced ? announced : r.expectedSize;
        if (whole && written < *whole) throw fail(DownloadErrorCode::cutShort, share(*whole));
        if (raw->error() != QNetworkReply::NoError) {
            if (raw->error() == QNetworkReply::OperationCanceledError || raw->error() == QNetworkReply::TimeoutError)
                throw fail(DownloadErrorCode::timedOut, raw->errorString());
            throw fail(DownloadErrorCode::cutShort, raw->errorString());
        }
        if (r.expectedSize && written != *r.expectedSize) throw fail(DownloadErrorCode::cutShort, share(*r.expectedSize));
        try {
            file->commit();
        } catch (const FileSystemError& e) {
            writeErrno = e.systemError() ? e.systemError() : EIO;
            throw fail(DownloadErrorCode::writeFailed, systemText(writeErrno));
        }
        Result result;
        result.size = written;
        if (r.sha256) result.sha256 = hash.result().toHex();
        co_return result;
    }
    throw DownloadError(DownloadErrorCode::tooManyRedirects, {});
}

} // namespace vt
