/*
 * Runs a transcription job on the workflow server over three webhooks. requestTranscription posts
 * the job and returns the id that poll and release take; poll asks for the status through
 * fetchStatus until a reply settles the job or the deadline passes. sendChecked turns certain
 * transport failures into TranscriptionErrors for the first two, and poll uses isPassingFailure to
 * tell which errors to wait out. Each call hands its coroutine copies or a shared pointer to the
 * immutable State, so none depends on the client object's lifetime.
 */
#include "VellumtapeCore/Transcription/TranscriptionClient.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Transcription/WorkflowCall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


#include <algorithm>
#include <chrono>

namespace vt {

struct TranscriptionClient::State {
    QUrl baseUrl;
    Timing timing;

    QUrl endpoint(const QString& name) const {
        // Resolved as a relative URL, so the last path segment of a base without a closing slash
        // is replaced: a base path "/a/" gives "/a/webhook/vellumtape/status", but "/a" gives
        // "/webhook/vellumtape/status".
        return baseUrl.resolved(QUrl(QStringLiteral("webhook/vellumtape/") + name));
    }
};

namespace {

struct StatusEnvelope {
    QString status;
    std::optional<QString> error;
    std::optional<ScribeResponse> transcript;
};

StatusEnvelope decodeEnvelope(const QByteArray& body) {
    const QJsonDocument doc = WorkflowCall::parseJson(body);
    if (!doc.isObject()) throw ReplyDecodingError(QStringLiteral("객체가 아닙니다"));
    const QJsonObject o = doc.object();
    StatusEnvelope env;
    const QJsonValue status = o.value(QStringLiteral("status"));
    if (!status.isString()) throw ReplyDecodingError(QStringLiteral("\"status\": 문자열이 아닙니다"));
    env.status = status.toString();
    const QJsonValue error = o.value(QStringLiteral("error"));
    if (error.isString()) env.error = error.toString();
    else if (!error.isUndefined() && !error.isNull())
        throw ReplyDecodingError(QStringLiteral("\"error\": 문자열이 아닙니다"));
    const QJsonValue transcript = o.value(QStringLiteral("transcript"));
    // Decoded whatever the status says, so a malformed transcript throws even when the job is not
    // done.
    if (!transcript.isUndefined() && !transcript.isNull()) env.transcript = ScribeResponse::fromJson(transcript);
    return env;
}

// Sends a request under the workflow server's reachability rule for transport failures;
// every other failure, a cancellation included, passes unchanged.
QCoro::Task<HttpResponse> sendChecked(HttpRequest request, CancelToken cancel) {
    try {
        // Awaited inside the try so that a failure during the send is caught here; the temporary
        // HttpClient lives until the awaited expression ends.
        co_return co_await HttpClient().send(std::move(request), cancel);
    } catch (const HttpTransportError& e) {
        if (WorkflowReachability::isUnreachable(e.code())) throw TranscriptionError::unreachable();
        if (WorkflowReachability::isUnanswered(e.code())) throw TranscriptionError::noAnswer();
        throw;
    }
}

} // namespace

TranscriptionClient::TranscriptionClient() : TranscriptionClient(Config::n8nBaseURL()) {}

TranscriptionClient::TranscriptionClient(QUrl baseUrl) : TranscriptionClient(std::move(baseUrl), Timing{}) {}

TranscriptionClient::TranscriptionClient(QUrl baseUrl, Timing timing) {
    // An empty function is replaced by the real clock or sleep, so poll can call both without a
    // check.
    if (!timing.now) timing.now = WorkflowCall::monotonicSeconds;
    if (!timing.sleep) timing.sleep = WorkflowCall::cancellableSleep;
    state_ = std::make_shared<const State>(State{std::move(baseUrl), std::move(timing)});
}

// The Z in the pattern is literal text, so the conversion to UTC must come first: 14:30 at UTC+9
// becomes 05:30:00Z.
QString TranscriptionClient::formatDate(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QByteArray TranscriptionClient::transcribeBody(const QString& driveFileId, const QString& userEmail,
                                               const QDateTime& captureStart, const QDateTime& captureEnd,
                                               const TranscriptionParameters& parameters) {
    QJsonObject body{{QStringLiteral("drive_file_id"), driveFileId},
                     {QStringLiteral("user_email"), userEmail},
                     {QStringLiteral("capture_start"), formatDate(captureStart)},
                     {QStringLiteral("capture_end"), formatDate(captureEnd)}};
    // Presence decides, not content: an empty keyterms list is still sent, as [].
    if (parameters.keyterms) body.insert(QStringLiteral("keyterms"), QJsonArray::fromStringList(*parameters.keyterms));
    if (parameters.diarizationThreshold)
        body.insert(QStringLiteral("diarization_threshold"), *parameters.diarizationThreshold);
    if (parameters.languageCode) body.insert(QStringLiteral("language_code"), *parameters.languageCode);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The request, body included, is complete before the inner coroutine starts, so nothing of the
// client is read after a suspension. A reply counts as accepted only with a success status and a
// non-empty string job_id.
QCoro::Task<QString> TranscriptionClient::requestTranscription(QString driveFileId, QString userEmail,
                                                               QDateTime captureStart, QDateTime captureEnd,
                                                               TranscriptionParameters parameters,
                                                               CancelToken cancel) const {
    HttpRequest request;
    request.method = "POST";
    request.url = state_->endpoint(QStringLiteral("transcribe"));
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = transcribeBody(driveFileId, userEmail, captureStart, captureEnd, parameters);
    request.timeoutMs = state_->timing.transcribeTimeoutMs;
    // `this` may be gone once the coroutine suspends: the coroutine below holds only copies.
    return [](HttpRequest request, CancelToken cancel) -> QCoro::Task<QString> {
        const HttpResponse response = co_await sendChecked(std::move(request), cancel);
        // Tested before isSuccess, since a status that stands for an unreachable server would
        // otherwise be reported as a serverError.
        if (WorkflowReachability::isUnreachable(response.status)) throw TranscriptionError::unreachable();
        if (!response.isSuccess()) throw TranscriptionError::serverError(response.status, WorkflowCall::bodyText(response.body));
        const QJsonDocument doc = WorkflowCall::parseJson(response.body);
        // A reply that is no object gives a null value here and fails the next test like a missing
        // id, as a serverError carrying the reply's own status, even 200.
        const QJsonValue jobId = doc.isObject() ? doc.object().value(QStringLiteral("job_id")) : QJsonValue();
        if (!jobId.isString() || jobId.toString().isEmpty())
            throw TranscriptionError::serverError(response.status, WorkflowCall::bodyText(response.body));
        co_return jobId.toString();
    }(std::move(request), std::move(cancel));
}

namespace {

// Makes one status request. The shared pointer, taken by value, keeps State alive in the coroutine
// frame while the request is out.
QCoro::Task<StatusEnvelope> fetchStatus(std::shared_ptr<const TranscriptionClient::State> state, QString jobId,
                                        CancelToken cancel) {
    HttpRequest request;
    request.url = HttpClient::withQuery(state->endpoint(QStringLiteral("status")), {{QStringLiteral("job_id"), jobId}});
    request.timeoutMs = state->timing.statusTimeoutMs;
    const HttpResponse response = co_await sendChecked(std::move(request), cancel);
    if (WorkflowReachability::isUnreachable(response.status)) throw TranscriptionError::unreachable();
    // 404 gets its own error, which isPassingFailure does not accept, so poll ends at once instead
    // of retrying.
    if (response.status == 404) throw TranscriptionError::notFound();
    if (!response.isSuccess()) throw TranscriptionError::serverError(response.status, WorkflowCall::bodyText(response.body));
    co_return decodeEnvelope(response.body);
}

} // namespace

bool TranscriptionClient::isPassingFailure(const TranscriptionError& error) {
    switch (error.code()) {
    case TranscriptionErrorCode::unreachable: return true; // refused, lost, timed out, off the network
    case TranscriptionErrorCode::noAnswer: return true;    // busy for the moment
    // A 503 is waited out, while a 400 ends the poll.
    case TranscriptionErrorCode::serverError: return error.status() >= 500 && error.status() < 600;
    default: return false;
    }
}

QCoro::Task<ScribeResponse> TranscriptionClient::poll(QString jobId, CancelToken cancel) const {
    // The lambda has no captures: they would live in the closure object, which is gone after this
    // statement, while parameters are kept in the coroutine frame.
    return [](std::shared_ptr<const State> state, QString jobId, CancelToken cancel) -> QCoro::Task<ScribeResponse> {
        const Timing& timing = state->timing;
        const double deadline = timing.now() + pollLimitSeconds;
        // A server that cannot answer for a moment says nothing about the job: the poll waits
        // longer after each such failure and goes on until the deadline. Only the server's
        // word about the job (or a reply it cannot have meant) ends the poll early.
        std::exception_ptr lastFailure;
        double backoff = pollIntervalSeconds;
        for (;;) {
            // Checked only between requests, so a reply to a request begun before the deadline
            // still counts.
            if (timing.now() >= deadline) {
                if (lastFailure) std::rethrow_exception(lastFailure);
                throw TranscriptionError::timedOut();
            }
            std::optional<StatusEnvelope> envelope;
            try {
                envelope = co_await fetchStatus(state, jobId, cancel);
            } catch (const TranscriptionError& e) {
                if (!isPassingFailure(e)) throw;
                lastFailure = std::current_exception();
                DebugLog::shared().record(QStringLiteral("전사 상태 확인 실패 job=%1, %2초 뒤 다시: %3")
                                              .arg(jobId)
                                              .arg(backoff)
                                              .arg(e.message()));
            }
            // The wait stands outside the handler because co_await is not allowed in a catch
            // block. Failures in a row wait 5, 10, 20, 40 and then 60 s each.
            if (!envelope) {
                co_await timing.sleep(backoff, cancel);
                backoff = std::min(backoff * 2, pollBackoffLimitSeconds);
                continue;
            }
            // A readable reply ends the row of failures: the next one waits 5 s again, and a
            // deadline reached from here gives timedOut.
            lastFailure = nullptr;
            backoff = pollIntervalSeconds;
            if (envelope->status == QLatin1String("done")) {
                if (envelope->transcript) co_return *envelope->transcript;
                throw TranscriptionError::failed(QStringLiteral("전사 본문이 비어 있습니다"));
            }
            if (envelope->status == QLatin1String("failed"))
                throw TranscriptionError::failed(envelope->error.value_or(QStringLiteral("알 수 없는 오류")));
            if (envelope->status == QLatin1String("notfound")) throw TranscriptionError::notFound();
            // Reached for a status other than the three above, which counts as still running.
            co_await timing.sleep(pollIntervalSeconds, cancel);
        }
    }(state_, std::move(jobId), std::move(cancel));
}

// Takes no cancel token and is tried once. An HTTP failure status or a standard exception ends as
// a log line, so the awaiting caller is not told whether the transcript is gone.
QCoro::Task<void> TranscriptionClient::release(QString jobId) const {
    HttpRequest request;
    request.method = "POST";
    request.url = state_->endpoint(QStringLiteral("release"));
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("job_id"), jobId}}).toJson(QJsonDocument::Compact);
    request.timeoutMs = state_->timing.releaseTimeoutMs;
    return [](HttpRequest request, QString jobId) -> QCoro::Task<void> {
        const QString prefix = QStringLiteral("전사 본문 삭제 요청 실패 job=") + jobId;
        try {
            const HttpResponse response = co_await HttpClient().send(std::move(request));
            if (!response.isSuccess()) DebugLog::shared().record(prefix + QStringLiteral(" HTTP %1").arg(response.status));
        } catch (const Error& e) {
            DebugLog::shared().record(prefix + QStringLiteral(": ") + e.message());
        } catch (const std::exception& e) {
            DebugLog::shared().record(prefix + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }(std::move(request), std::move(jobId));
}

} // namespace vt
