#pragma once

#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Support/Error.h"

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
    tooLarge,         // the body went past the ceiling or the expected size (or announced more)
    wrongSize,        // the reply announced another size than the one the caller expects
    cutShort,         // the body ended before its announced (or the expected) size
    tooSlow,          // the transfer fell below the slowest pace allowed (Request::pace)
    writeFailed,      // the file could not be created, written, synced or closed (errnoValue()),
                      // or its folder or name is not ours alone to write in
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
    // The bytes of the body that had arrived when it failed.
    qint64 received() const { return received_; }

private:
    friend class FileDownload;
    QString detail_;
    int status_ = 0;
    int errno_ = 0;
    std::optional<qint64> announced_;
    qint64 received_ = 0;
};

// One GET streamed into a file. Every byte received goes straight into a new file that
// this download creates itself (O_CREAT|O_EXCL, 0600, under a fresh hidden name in the
// target's folder, which must be a real folder of ours that nobody else may enter), and
// only a whole body is renamed to the target's name: whatever stands at that name (a
// link, a FIFO, another name of a user's file) is never opened, let alone written
// through. A body counts as whole only when it is exactly as long as its Content-Length
// and as the size the caller expects, where it knows one; it stops at a ceiling; the
// transfer has an idle timeout and a slowest pace, so that neither a silent server nor a
// trickle keeps it going; a cancel token ends it; and the file is flushed, synced and
// closed, each step checked, before it counts as there. Redirects are followed here (at
// most five, never from https down to http), asking `authorize` for each hop's headers, so
// that a credential goes only where its owner says. On any failure nothing new is left in
// the folder and DownloadError is thrown. Runs on the calling thread's event loop.
class FileDownload {
public:
    // The slowest a body may come: every window of `windowMs` (from the first byte of the
    // answer on) must bring at least `minimumBytes`, or the end of the body. The default
    // (128 KiB in 30 s, about 4.4 KB/s) ends a trickle within half a minute and lets any
    // steady link that could bring the 632 MB model within about two days finish.
    struct Pace {
        int windowMs = 30000;
        qint64 minimumBytes = 128 * 1024;
    };
    struct Request {
        QUrl url;
        QString path;
        // The longest the server may send nothing at all (connecting, waiting for the
        // answer, or in the middle of the body).
        int timeoutMs = 60000;
        Pace pace;
        // The most bytes the body may have; a reply that announces more, or sends more,
        // is cut off at once.
        std::optional<qint64> ceiling;
        // The exact size of the body, when the caller knows it: a reply that announces
        // another size is refused at once, one that sends more is cut off, and one that
        // ends before it fails.
        std::optional<qint64> expectedSize;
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
