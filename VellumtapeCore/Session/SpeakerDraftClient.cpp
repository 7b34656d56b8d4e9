/*
 * Asks the workflow server for a speaker-name draft and waits until it is done. request() posts
 * the transcript and gets back a draft id; poll() then asks for the status of that id until the
 * job ends, fails or runs out of time. Both send through sendChecked, which turns transport
 * failures into the errors the session knows how to word. The address, timing and token source sit
 * in one constant State, shared with each running coroutine, so a job can outlive the client that
 * started it.
 */
#include "VellumtapeCore/Session/SpeakerDraftClient.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/IdTokenDestination.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Transcription/WorkflowCall.h"

#include <QJsonArray>
#include <QJsonDocument>


#include <chrono>

namespace vt {

struct SpeakerDraftClient::State {
    QUrl baseUrl;
    Timing timing;
    IdTokenSource idToken;

    // Resolved as a relative URL, so the base's trailing slash matters: a base path of /a/ gives
    // /a/webhook/vellumtape/speaker-draft, while /a loses its last segment and gives
    // /webhook/vellumtape/speaker-draft.
    QUrl endpoint(const QString& name) const {
        return baseUrl.resolved(QUrl(QStringLiteral("webhook/vellumtape/") + name));
    }
};

namespace {

const QString unreadableDraft = QStringLiteral("초안을 읽지 못했습니다");

// Only failures to get an answer are translated here. An HTTP error status comes back as a normal
// response, and the caller judges it. Transport errors of other kinds pass through unchanged.
QCoro::Task<HttpResponse> sendChecked(HttpRequest request, CancelToken cancel) {
    try {
        co_return co_await HttpClient().send(std::move(request), cancel);
    } catch (const HttpTransportError& e) {
        // A cancelled transfer must look like any other cancellation, not like a network failure.
        if (e.code() == TransportErrorKind::cancelled) throw CancelledError();
        if (WorkflowReachability::isUnreachable(e.code())) throw TranscriptionError::unreachable();
        if (WorkflowReachability::isUnanswered(e.code())) throw TranscriptionError::noAnswer();
        throw;
    }
}

} // namespace

SpeakerDraftClient::SpeakerDraftClient() : SpeakerDraftClient(Config::n8nBaseURL(), Timing{}) {}

SpeakerDraftClient::SpeakerDraftClient(QUrl baseUrl, Timing timing, IdTokenSource idToken) {
    if (!timing.now) timing.now = WorkflowCall::monotonicSeconds;
    if (!timing.sleep) timing.sleep = WorkflowCall::cancellableSleep;
    if (!idToken) idToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    state_ = std::make_shared<const State>(State{std::move(baseUrl), std::move(timing), std::move(idToken)});
}

// `fixed` becomes an object from label to name. Empty lists and maps are still sent, as [] and {},
// so the body has the same keys each time.
QByteArray SpeakerDraftClient::requestBody(const QString& transcript, const QStringList& labels,
                                           const QHash<QString, QString>& fixed, const QStringList& attendees,
                                           const QStringList& keywords, const QString& instructions) {
    QJsonObject fixedObject;
    for (auto it = fixed.constBegin(); it != fixed.constEnd(); ++it) fixedObject.insert(it.key(), it.value());
    const QJsonObject body{{QStringLiteral("transcript"), transcript},
                           {QStringLiteral("labels"), QJsonArray::fromStringList(labels)},
                           {QStringLiteral("fixed"), fixedObject},
                           {QStringLiteral("attendees"), QJsonArray::fromStringList(attendees)},
                           {QStringLiteral("keywords"), QJsonArray::fromStringList(keywords)},
                           {QStringLiteral("instructions"), instructions}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<QString> SpeakerDraftClient::request(QString transcript, QStringList labels, QHash<QString, QString> fixed,
                                                 QStringList attendees, QStringList keywords, QString instructions,
                                                 CancelToken cancel) const {
    HttpRequest request;
    request.method = "POST";
    request.url = state_->endpoint(QStringLiteral("speaker-draft"));
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = requestBody(transcript, labels, fixed, attendees, keywords, instructions);
    request.timeoutMs = state_->timing.requestTimeoutMs;
    // The coroutine is a lambda without captures that takes all it needs as parameters. Parameters
    // are copied into the coroutine's frame, while captures would die with the temporary lambda at
    // the first wait.
    return [](std::shared_ptr<const State> state, HttpRequest request, CancelToken cancel) -> QCoro::Task<QString> {
        if (mayCarryIdToken(request.url)) {
            const std::optional<QString> token = co_await state->idToken();
            // The token source is not given the cancel token, so a cancel during that wait is
            // noticed here, before the transcript is sent.
            cancel.throwIfCancelled();
            GoogleAuth::applyIdTokenHeader(request, token);
        }
        const HttpResponse response = co_await sendChecked(std::move(request), cancel);
        if (response.isSuccess()) {
            const QJsonDocument doc = WorkflowCall::parseJson(response.body);
            const QJsonValue id = doc.isObject() ? doc.object().value(QStringLiteral("draft_id")) : QJsonValue();
            // A success without a usable id falls through to the server error at the end: status
            // 200 with the body {} is reported as serverError with 200 and that body.
            if (id.isString() && !id.toString().isEmpty()) co_return id.toString();
        } else if (WorkflowReachability::isUnreachable(response.status)) {
            throw TranscriptionError::unreachable();
        }
        throw TranscriptionError::serverError(response.status, WorkflowCall::bodyText(response.body));
    }(state_, std::move(request), std::move(cancel));
}

namespace {

QCoro::Task<QJsonObject> fetchStatus(std::shared_ptr<const SpeakerDraftClient::State> state, QString draftId,
                                     CancelToken cancel) {
    HttpRequest request;
    request.url = HttpClient::withQuery(state->endpoint(QStringLiteral("speaker-draft-status")),
                                        {{QStringLiteral("draft_id"), draftId}});
    request.timeoutMs = state->timing.requestTimeoutMs;
    const HttpResponse response = co_await sendChecked(std::move(request), cancel);
    // A 404 is turned into the same object as a "notfound" status, so poll() handles both in one
    // place.
    if (response.status == 404) co_return QJsonObject{{QStringLiteral("status"), QStringLiteral("notfound")}};
    if (WorkflowReachability::isUnreachable(response.status)) throw TranscriptionError::unreachable();
    if (!response.isSuccess()) throw TranscriptionError::serverError(response.status, WorkflowCall::bodyText(response.body));
    const QJsonDocument doc = WorkflowCall::parseJson(response.body);
    // A success whose body is not a JSON object ends the job with a readable reason; it is not
    // tried again.
    if (!doc.isObject()) throw TranscriptionError::failed(unreadableDraft);
    co_return doc.object();
}

} // namespace

QCoro::Task<QJsonObject> SpeakerDraftClient::status(QString draftId, CancelToken cancel) const {
    return fetchStatus(state_, std::move(draftId), std::move(cancel));
}

QCoro::Task<QJsonObject> SpeakerDraftClient::poll(QString draftId, CancelToken cancel) const {
    return [](std::shared_ptr<const State> state, QString draftId, CancelToken cancel) -> QCoro::Task<QJsonObject> {
        // The reference points into the State that the frame's own `state` keeps alive.
        const Timing& timing = state->timing;
        const double deadline = timing.now() + timing.pollLimitSeconds;
        for (;;) {
            // The limit is tested only before a fetch. With a limit of 60 seconds, an interval of
            // 5 and instant answers, fetches run at 0, 5 and so on to 55, and the test at 60
            // throws. An answer to a fetch begun in time still counts, even if it arrives later. A
            // limit of zero throws without asking.
            if (!(timing.now() < deadline)) throw TranscriptionError::timedOut();
            cancel.throwIfCancelled();
            // An error from a single fetch is not caught, so it ends the whole wait.
            const QJsonObject s = co_await fetchStatus(state, draftId, cancel);
            const QJsonValue status = s.value(QStringLiteral("status"));
            if (status.isString()) {
                const QString value = status.toString();
                if (value == QLatin1String("done")) {
                    const QJsonValue draft = s.value(QStringLiteral("draft"));
                    if (draft.isObject()) co_return draft.toObject();
                    // Done without a draft object is final, since asking again would not be
                    // waiting for unfinished work.
                    throw TranscriptionError::failed(unreadableDraft);
                }
                if (value == QLatin1String("failed")) {
                    const QJsonValue error = s.value(QStringLiteral("error"));
                    // The server's own error text becomes the reason, which SessionModel::message
                    // shows unchanged; without a string there, a general text is used.
                    throw TranscriptionError::failed(error.isString() ? error.toString()
                                                                      : QStringLiteral("알 수 없는 오류"));
                }
                if (value == QLatin1String("notfound")) throw TranscriptionError::notFound();
            }
            // Any other status, or one that is missing or not a string, counts as still working.
            // The sleep gets the cancel token too, so a cancel need not wait for the next round.
            co_await timing.sleep(timing.pollIntervalSeconds, cancel);
        }
    }(state_, std::move(draftId), std::move(cancel));
}

} // namespace vt
