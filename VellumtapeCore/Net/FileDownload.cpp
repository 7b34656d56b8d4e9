#include "Net/FileDownload.h"

#include "Support/SafeFile.h"
#include "Support/SignalWait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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
    case DownloadErrorCode::writeFailed: return QStringLiteral("파일 저장 실패");
    }
    return {};
}

// The file being written: closed on every way out, and removed unless it was kept.
class PartialFile {
public:
    PartialFile(QString path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~PartialFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) QFile::remove(path_);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    int fd() const { return fd_; }
    // Flushes the file to the disk and closes it; 0, or the errno of the step that failed.
    int finish(qint64 written) {
        struct stat st {};
        int err = 0;
        if (::fsync(fd_) != 0) err = errno;
        else if (::fstat(fd_, &st) != 0) err = errno;
        else if (st.st_size != written) err = EIO;
        const int fd = std::exchange(fd_, -1);
        // A write the disk refused late shows at the close.
        if (::close(fd) != 0 && err == 0) err = errno;
        kept_ = err == 0;
        return err;
    }

private:
    QString path_;
    int fd_;
    bool kept_ = false;
};

} // namespace

DownloadError::DownloadError(DownloadErrorCode code, QString detail)
    : CodedError(code, codeText(code) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)),
      detail_(std::move(detail)) {}

QCoro::Task<FileDownload::Result> FileDownload::fetch(Request r) {
    if (r.cancel.isCancelled()) throw DownloadError(DownloadErrorCode::cancelled, {});
    const int fd = ::open(QFile::encodeName(r.path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0) {
        DownloadError e(DownloadErrorCode::writeFailed, QString::fromLocal8Bit(std::strerror(errno)));
        e.errno_ = errno;
        throw e;
    }
    PartialFile file(r.path, fd);
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> nam(
        new QNetworkAccessManager(), [](QNetworkAccessManager* m) { m->deleteLater(); });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qint64 limit = r.ceiling.value_or(-1);
    QUrl url = r.url;

    for (int hop = 0; hop <= maxRedirects; ++hop) {
        if (!isWebAddress(url)) throw DownloadError(DownloadErrorCode::badAddress, url.toDisplayString());
        QNetworkRequest request(url);
        request.setTransferTimeout(r.timeoutMs);
        // Each hop decides for itself which headers go along.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        HttpRequest hopRequest;
        hopRequest.url = url;
        if (r.authorize) r.authorize(hopRequest);
        for (const auto& [k, v] : hopRequest.headers) request.setRawHeader(k, v);

        int writeErrno = 0;
        bool tooLarge = false;
        bool cancelled = false;
        qint64 written = 0;
        std::optional<qint64> announced;
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(nam->get(request),
                                                                       [](QNetworkReply* p) { p->deleteLater(); });
        QNetworkReply* raw = reply.get();
        auto drain = [&] {
            if (!raw->isOpen()) return; // an aborted reply has nothing more
            const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool ok = status >= 200 && status < 300;
            const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (ok && length > 0) announced = length;
            if (ok && limit >= 0 && length > limit) tooLarge = true;
            const QByteArray chunk = tooLarge ? QByteArray() : raw->readAll();
            if (ok && limit >= 0 && written + chunk.size() > limit) tooLarge = true;
            if (tooLarge) {
                // Not a byte more: the reply ends here.
                raw->abort();
                return;
            }
            // A redirect's or an error's body is not the file.
            if (!ok || chunk.isEmpty() || writeErrno) return;
            if (!writeAll(file.fd(), chunk.constData(), chunk.size(), writeErrno)) {
                // Nothing more can be kept: the rest is not fetched.
                raw->abort();
                return;
            }
            if (r.sha256) hash.addData(chunk);
            written += chunk.size();
            if (r.progress) r.progress(written, announced.value_or(-1));
        };
        QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, drain);
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, raw, [&] {
            if (r.cancel.isCancelled() && !raw->isFinished()) {
                cancelled = true;
                raw->abort();
            }
        });
        poll.start();
        // Resumed from the event loop, not inside the reply's `finished` (the end may show a dialog).
        if (!raw->isFinished()) co_await nextSignal(raw, &QNetworkReply::finished);
        poll.stop();
        drain();
        QObject::disconnect(raw, nullptr, nullptr, nullptr);

        const auto fail = [&](DownloadErrorCode code, const QString& detail) {
            DownloadError e(code, detail);
            e.announced_ = announced;
            e.errno_ = writeErrno;
            e.status_ = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return e;
        };
        if (cancelled || r.cancel.isCancelled()) throw fail(DownloadErrorCode::cancelled, {});
        if (writeErrno) throw fail(DownloadErrorCode::writeFailed, QString::fromLocal8Bit(std::strerror(writeErrno)));
        if (tooLarge) throw fail(DownloadErrorCode::tooLarge, QString::number(limit));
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
        if (const int err = file.finish(written)) {
            writeErrno = err;
            throw fail(DownloadErrorCode::writeFailed, QString::fromLocal8Bit(std::strerror(err)));
        }
        Result result;
        result.size = written;
        if (r.sha256) result.sha256 = hash.result().toHex();
        co_return result;
    }
    throw DownloadError(DownloadErrorCode::tooManyRedirects, {});
}

} // namespace vt
