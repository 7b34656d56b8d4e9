/*
 * Plays scripted job lives over HTTP. A submission normally files a life under a new job id
 * through scriptJob, and later status requests step through that life by way of two tables keyed
 * by id, one for the replies and one for how many were served. A fixed reply or the hook can end a
 * submission before a job exists. Scripted replies go through answer, which turns them into HTTP
 * responses, and the inspection methods rebuild their lists from the requests the underlying
 * server recorded.
 */
#include "tests/fakes/FakeTranscriptionServer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vt::test {
namespace {
// The routes and the inspection methods share these paths, and requestsTo compares whole strings,
// so both sides must use the same constant.
const QString transcribePath = QStringLiteral("/webhook/vellumtape/transcribe");
const QString statusPath = QStringLiteral("/webhook/vellumtape/status");
const QString releasePath = QStringLiteral("/webhook/vellumtape/release");

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
} // namespace

FakeTranscriptionServer::Reply FakeTranscriptionServer::Reply::state(const QString& status) {
    return http(200, compact({{QStringLiteral("status"), status}}));
}

FakeTranscriptionServer::Reply FakeTranscriptionServer::Reply::done(const QJsonObject& transcript) {
    return http(200, compact({{QStringLiteral("status"), QStringLiteral("done")}, {QStringLiteral("transcript"), transcript}}));
}

// A missing key and an explicit null are different bodies: {"status":"done"} by default,
// {"status":"done","transcript":null} when explicitNull is true.
FakeTranscriptionServer::Reply FakeTranscriptionServer::Reply::doneWithoutTranscript(bool explicitNull) {
    QJsonObject o{{QStringLiteral("status"), QStringLiteral("done")}};
    if (explicitNull) o.insert(QStringLiteral("transcript"), QJsonValue::Null);
    return http(200, compact(o));
}

// nullopt leaves the "error" key out, while an empty string still sends it as "".
FakeTranscriptionServer::Reply FakeTranscriptionServer::Reply::failed(const std::optional<QString>& error) {
    QJsonObject o{{QStringLiteral("status"), QStringLiteral("failed")}};
    if (error) o.insert(QStringLiteral("error"), *error);
    return http(200, compact(o));
}

FakeTranscriptionServer::Reply FakeTranscriptionServer::Reply::http(int status, const QByteArray& body) {
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

// Only the hang flag matters here: answer returns nullopt for it before looking at the status or
// body.
FakeTranscriptionServer::Reply FakeTranscriptionServer::Reply::never() {
    Reply r;
    r.hang = true;
    return r;
}

QJsonObject FakeTranscriptionServer::transcript(const QString& text, const QJsonArray& words) {
    return {{QStringLiteral("text"), text}, {QStringLiteral("words"), words}};
}

FakeTranscriptionServer::FakeTranscriptionServer() {
    nextLife_ = {Reply::done(transcript(QString(), {}))};
    using Request = LocalHttpServer::Request;
    server_.route("POST", transcribePath, [this](const Request& r) -> std::optional<LocalHttpServer::Response> {
        // The fixed reply comes first, so while it is set the hook is not called, no job is made
        // and the id counter stays put.
        if (transcribeReply_) return answer(*transcribeReply_);
        if (transcribeHook)
            if (const auto reply = transcribeHook(QJsonDocument::fromJson(r.body).object())) return answer(*reply);
        // A chosen id still counts as a created job: if the first job was given its own id, the
        // next default one is "job-2", not "job-1".
        const QString id = nextJobId_.value_or(QStringLiteral("job-%1").arg(created_ + 1));
        ++created_;
        nextJobId_.reset();
        // The life is copied and not used up, so later jobs get the same one until setNextLife is
        // called again.
        scriptJob(id, nextLife_);
        return LocalHttpServer::Response::json(QJsonObject{{QStringLiteral("job_id"), id}});
    });
    server_.route("GET", statusPath, [this](const Request& r) -> std::optional<LocalHttpServer::Response> {
        const QString id = r.query.queryItemValue(QStringLiteral("job_id"), QUrl::FullyDecoded);
        const auto life = lives_.constFind(id);
        // An id with an empty life is answered like an unknown one, which also keeps the index
        // below from becoming -1.
        if (life == lives_.constEnd() || life->isEmpty()) return answer(Reply::notFound());
        const int n = served_[id]++;
        // The index stops at the last reply: with two replies, successive requests read 0, 1, 1,
        // 1.
        return answer(life->at(std::min<qsizetype>(n, life->size() - 1)));
    });
    server_.route("POST", releasePath, [this](const Request&) { return answer(releaseReply_); });
    server_.route("HEAD", QStringLiteral("/"), [this](const Request&) { return answer(originReply_); });
}

// Resetting the count makes a rescripted id start again at its new first reply, however often it
// was asked about before.
void FakeTranscriptionServer::scriptJob(const QString& jobId, Life life) {
    lives_.insert(jobId, std::move(life));
    served_.insert(jobId, 0);
}

std::optional<LocalHttpServer::Response> FakeTranscriptionServer::answer(const Reply& reply) const {
    if (reply.hang) return std::nullopt;
    LocalHttpServer::Response r;
    r.status = reply.status;
    r.headers.emplace_back(QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8"));
    r.body = reply.body;
    return r;
}

QList<QJsonObject> FakeTranscriptionServer::transcribeBodies() const {
    QList<QJsonObject> out;
    for (const auto& r : server_.requestsTo(transcribePath)) out.append(QJsonDocument::fromJson(r.body).object());
    return out;
}

QList<LocalHttpServer::Request> FakeTranscriptionServer::statusRequests() const { return server_.requestsTo(statusPath); }

QStringList FakeTranscriptionServer::statusQueries() const {
    QStringList out;
    for (const auto& r : statusRequests()) out.append(r.query.queryItemValue(QStringLiteral("job_id"), QUrl::FullyDecoded));
    return out;
}

// A release whose body has no string "job_id" still adds an entry, an empty string, so the list
// matches the requests one for one.
QStringList FakeTranscriptionServer::releasedJobs() const {
    QStringList out;
    for (const auto& r : server_.requestsTo(releasePath))
        out.append(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("job_id")).toString());
    return out;
}

} // namespace vt::test
