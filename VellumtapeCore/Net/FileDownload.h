#pragma once

#include "Net/HttpClient.h"
#include "Support/CancelToken.h"
#include "Support/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vt {

enum class DownloadErrorCode {
    badAddress,       // not an http(s) address with a host, or a redirect from https down to http
    tooManyRedirects,
    httpStatus,       // the server answered with another status than 2xx (status())
    timedOut,         // the request's transfer timeout ran out
    transport,        // no answer for another reason (detail())
    cancelled,        // the caller's cancel token
    tooLarge,         // the body went past the ceiling (or announced more)
    writeFailed,      // the file could not be created, written, synced or closed (errnoValue())
};

class DownloadError : public CodedError<DownloadErrorCode> {
public:
    DownloadError(DownloadErrorCode code, QString detail);
    // The server's reason for the failure in its own (or Qt's) words, or ours.
    const QString& detail() const { return detail_; }
    int status() const { return status_; }
    int errnoValue() const { return errno_; }
    // The size the reply announced (Content-Length of the 2xx answer), when it did.
    std::optional<qint64> announcedSize() const { return announced_; }

private:
    friend class FileDownload;
    QString detail_;
    int status_ = 0;
    int errno_ = 0;
    std::optional<qint64> announced_;
};

// One GET streamed into a file: every byte received goes straight to the file (created
// 0600, never through a symlink), the body stops at a ceiling, the transfer has its own
// timeout, a cancel token ends it, and the file is flushed, synced and closed, each step
// checked, before it counts as there. Redirects are followed here (at most five, never
// from https down to http), asking `authorize` for each hop's headers, so that a
// credential goes only where its owner says. On any failure the file is removed and
// DownloadError is thrown. Runs on the calling thread's event loop.
class FileDownload {
public:
    struct Request {
        QUrl url;
        QString path;
        int timeoutMs = 60000;
        // The most bytes the body may have; a reply that announces more, or sends more,
        // is cut off at once.
        std::optional<qint64> ceiling;
        // Adds headers to each hop's request (the first one and every redirect).
        std::function<void(HttpRequest&)> authorize;
        // (received, total) of the body; total is -1 when the reply gives no length.
        std::function<void(qint64, qint64)> progress;
        CancelToken cancel;
        bool sha256 = false; // hash the body while it is written
    };
    struct Result {
        qint64 size = 0;
        QByteArray sha256; // hex, when asked for
    };

    static constexpr int maxRedirects = 5;

    static QCoro::Task<Result> fetch(Request request);
};

} // namespace vt
