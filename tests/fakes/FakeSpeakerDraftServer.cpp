/*
 * Serves draft jobs over two routes. A submission creates a job with a list of replies, its life,
 * and returns an id; each status query for that id plays the next reply and then stays on the
 * last. `lives_` and `served_` hold the replies and the position under the same id. Submissions
 * and status queries are read back from the HTTP server's own request record, not stored here.
 */
#include "tests/fakes/FakeSpeakerDraftServer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vt::test {
namespace {
const QString submitPath = QStringLiteral("/webhook/vellumtape/speaker-draft");
const QString statusPath = QStringLiteral("/webhook/vellumtape/speaker-draft-status");

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
} // namespace

FakeSpeakerDraftServer::Reply FakeSpeakerDraftServer::Reply::state(const QString& status) {
    return http(200, compact({{QStringLiteral("status"), status}}));
}

FakeSpeakerDraftServer::Reply FakeSpeakerDraftServer::Reply::done(const QJsonValue& draft) {
    return http(200, compact({{QStringLiteral("status"), QStringLiteral("done")}, {QStringLiteral("draft"), draft}}));
}

// Without a value the "error" field is left out altogether; a JSON null is sent as "error":null.
FakeSpeakerDraftServer::Reply FakeSpeakerDraftServer::Reply::failed(const std::optional<QJsonValue>& error) {
    QJsonObject o{{QStringLiteral("status"), QStringLiteral("failed")}};
    if (error) o.insert(QStringLiteral("error"), *error);
    return http(200, compact(o));
}

FakeSpeakerDraftServer::Reply FakeSpeakerDraftServer::Reply::http(int status, const QByteArray& body) {
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

// Pairs labels with attendees by position. Labels A, B, C with attendees Mina and Joon give A to
// Mina, B to Joon and C to "UNKNOWN", with both names as participants. Attendees beyond the last
// label are dropped, and a missing array counts as empty.
QJsonObject FakeSpeakerDraftServer::draftFor(const QJsonObject& submitted) {
    const QJsonArray labels = submitted.value(QStringLiteral("labels")).toArray();
    const QJsonArray attendees = submitted.value(QStringLiteral("attendees")).toArray();
    QJsonObject mapping;
    QJsonObject evidence;
    QJsonArray participants;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString label = labels[i].toString();
        if (i < attendees.size()) {
            mapping.insert(label, attendees[i]);
            participants.append(attendees[i]);
            evidence.insert(label, QStringLiteral("말한 차례가 참석자 목록의 순서와 맞아 %1 님으로 짐작했습니다.")
                                       .arg(attendees[i].toString()));
        } else {
            mapping.insert(label, QStringLiteral("UNKNOWN"));
            evidence.insert(label, QStringLiteral("이름을 부르는 대목이 없어 알 수 없습니다."));
        }
    }
    return {{QStringLiteral("participants"), participants},
            {QStringLiteral("mapping"), mapping},
            {QStringLiteral("evidence"), evidence},
            {QStringLiteral("uncertainNotes"), QString()}};
}

// With a host, the routes are added to its server, which stays the caller's; otherwise an own
// server is made. The initialiser of `server_` reads `own_`, so `own_` must be declared first. The
// routes capture this object, so it must outlive the requests they serve.
FakeSpeakerDraftServer::FakeSpeakerDraftServer(LocalHttpServer* host)
    : own_(host ? nullptr : std::make_unique<LocalHttpServer>()), server_(host ? host : own_.get()) {
    // The default life: the first status query gets "running", later ones the finished draft.
    makeLife_ = [](const QJsonObject& submitted) { return Life{Reply::running(), Reply::done(draftFor(submitted))}; };
    using Request = LocalHttpServer::Request;
    server_->route("POST", submitPath, [this](const Request& r) -> std::optional<LocalHttpServer::Response> {
        // A fixed reply comes before any job is made: no id is used up and no life is stored.
        if (submitReply_) return answer(*submitReply_);
        const QString id = QStringLiteral("draft-%1").arg(++created_);
        // The life is fixed at submission, so a later setNextLife() does not touch jobs already
        // made. A body that is not a JSON object reaches `makeLife_` as an empty one.
        lives_.insert(id, makeLife_(QJsonDocument::fromJson(r.body).object()));
        served_.insert(id, 0);
        return LocalHttpServer::Response::json(QJsonObject{{QStringLiteral("draft_id"), id}});
    });
    server_->route("GET", statusPath, [this](const Request& r) -> std::optional<LocalHttpServer::Response> {
        const QString id = r.query.queryItemValue(QStringLiteral("draft_id"), QUrl::FullyDecoded);
        const auto life = lives_.constFind(id);
        // An id never handed out, a missing "draft_id" and a job with an empty life all give the
        // same 404.
        if (life == lives_.constEnd() || life->isEmpty()) return answer(Reply::http(404, "{\"message\":\"not found\"}"));
        const int n = served_[id]++;
        // The index stops at the last reply. With two replies, queries one, two and three get the
        // first, the second and the second again.
        return answer(life->at(std::min<qsizetype>(n, life->size() - 1)));
    });
}

void FakeSpeakerDraftServer::setNextLife(Life life) {
    // Holds for every submission from now on, not just one, until `makeLife_` is replaced.
    makeLife_ = [life](const QJsonObject&) { return life; };
}

std::optional<LocalHttpServer::Response> FakeSpeakerDraftServer::answer(const Reply& reply) const {
    // A hanging reply hands the server no response at all; its status and body are ignored.
    if (reply.hang) return std::nullopt;
    LocalHttpServer::Response r;
    r.status = reply.status;
    r.headers.emplace_back(QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8"));
    r.body = reply.body;
    return r;
}

QList<LocalHttpServer::Request> FakeSpeakerDraftServer::submitRequests() const { return server_->requestsTo(submitPath); }

QList<QJsonObject> FakeSpeakerDraftServer::submissions() const {
    QList<QJsonObject> out;
    // Includes submissions that got a fixed reply. An unreadable body becomes an empty object, so
    // positions still match submitRequests().
    for (const auto& r : submitRequests()) out.append(QJsonDocument::fromJson(r.body).object());
    return out;
}

QStringList FakeSpeakerDraftServer::statusQueries() const {
    QStringList out;
    // One entry per query, so repeated polling repeats the id, and ids answered with 404 are
    // listed too.
    for (const auto& r : server_->requestsTo(statusPath))
        out.append(r.query.queryItemValue(QStringLiteral("draft_id"), QUrl::FullyDecoded));
    return out;
}

} // namespace vt::test
