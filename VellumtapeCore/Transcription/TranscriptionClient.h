#pragma once

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Transcription/ScribeResponse.h"
#include "VellumtapeCore/Transcription/TranscriptionError.h"
#include "VellumtapeCore/Transcription/TranscriptionParameters.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace vt {

struct HttpRequest;
struct HttpResponse;

// The application's side of the workflow server's transcription webhooks: ask for a
// job ("transcribe"), poll it until it ends ("status"), and have the server forget the
// transcript ("release"). A value: it keeps nothing between calls, and every call copies
// what it needs, so a call may outlive the client it was made on. No request carries a
// credential. Failures are thrown (TranscriptionError, ReplyDecodingError, or the
// transport's HttpTransportError unchanged); only `release` logs.
class TranscriptionClient {
public:
    // Clock, sleep and request time-outs of the client. The defaults are the real ones;
    // tests swap the clock and the sleep so that a 40-minute poll runs in milliseconds.
    struct Timing {
        int transcribeTimeoutMs = 60000;
        int statusTimeoutMs = 120000;
        int releaseTimeoutMs = 15000;
        // Seconds on a monotonic clock; read once on entering `poll` and before each status request.
        std::function<double()> now;
        // Waits the given seconds; throws CancelledError once the token is cancelled.
        std::function<QCoro::Task<void>(double seconds, CancelToken cancel)> sleep;
    };

    static constexpr double pollLimitSeconds = 2400;
    static constexpr double pollIntervalSeconds = 5;
    // After a failed status request the poll waits 5 s, then twice as long after each
    // further failure in a row, up to this.
    static constexpr double pollBackoffLimitSeconds = 60;

    // `baseUrl`: the workflow server's origin (ending in "/").
    TranscriptionClient();
    explicit TranscriptionClient(QUrl baseUrl);
    TranscriptionClient(QUrl baseUrl, Timing timing);

    // Creates a job for the Drive file and returns its id.
    QCoro::Task<QString> requestTranscription(QString driveFileId, QString userEmail, QDateTime captureStart,
                                              QDateTime captureEnd, TranscriptionParameters parameters,
                                              CancelToken cancel = {}) const;
    // Polls every 5 s until the job ends, for at most 2400 s from the call. A status request
    // that fails in passing (no connection, a time-out, a 5xx reply) is tried again with
    // backoff; at the deadline the last such failure is thrown, else `timedOut`.
    QCoro::Task<ScribeResponse> poll(QString jobId, CancelToken cancel = {}) const;
    // Asks the server to delete the job's transcript. Never throws; failures are logged.
    QCoro::Task<void> release(QString jobId) const;

    // Whether a failed status request says nothing about the job: the server could not be
    // reached (refused, lost, timed out, off the office network) or failed itself (5xx).
    static bool isPassingFailure(const TranscriptionError& error);

    // ISO 8601 in UTC without fractional seconds: 2026-12-16T05:30:00Z.
    static QString formatDate(const QDateTime& date);
    // The JSON body of "transcribe" (absent parameters are left out).
    static QByteArray transcribeBody(const QString& driveFileId, const QString& userEmail, const QDateTime& captureStart,
                                     const QDateTime& captureEnd, const TranscriptionParameters& parameters);

    struct State; // what the running calls share: base URL and timing

private:
    std::shared_ptr<const State> state_;
};

} // namespace vt
