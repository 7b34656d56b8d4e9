#pragma once

#include "tests/fakes/LocalHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vt::test {

// The workflow server's transcription webhooks ("transcribe", "status" with "job_id",
// "release") and its origin (for the HEAD reachability probe), with scripted job lives.
// A job's life is the list of replies its successive status requests get; the last one
// repeats. A job id the server never created answers {"status": "notfound"}.
class FakeTranscriptionServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool hang = false; // never answer

        static Reply state(const QString& status); // {"status": status}
        static Reply queued() { return state(QStringLiteral("queued")); }
        static Reply running() { return state(QStringLiteral("running")); }
        static Reply done(const QJsonObject& transcript);
        static Reply doneWithoutTranscript(bool explicitNull = false);
        static Reply failed(const std::optional<QString>& error);
        static Reply notFound() { return state(QStringLiteral("notfound")); }
        static Reply http(int status, const QByteArray& body);
        static Reply never();
    };
    using Life = QList<Reply>;

    FakeTranscriptionServer();

    QUrl baseUrl() const { return server_.baseUrl(); }
    LocalHttpServer& http() { return server_; }

    // The next "transcribe" creates a job with this life (default: done at once with an
    // empty transcript) and, when set, this id (default "job-1", "job-2", …).
    void setNextLife(Life life) { nextLife_ = std::move(life); }
    void setNextJobId(const QString& id) { nextJobId_ = id; }
    // Answers every "transcribe" with this reply instead of creating a job.
    void setTranscribeReply(std::optional<Reply> reply) { transcribeReply_ = std::move(reply); }
    // Consulted for every "transcribe" before a job is made: a reply ends the request.
    std::function<std::optional<Reply>(const QJsonObject& body)> transcribeHook;
    // Gives an existing (or resumed) job id a life.
    void scriptJob(const QString& jobId, Life life);
    void setReleaseReply(Reply reply) { releaseReply_ = std::move(reply); }
    void setOriginReply(Reply reply) { originReply_ = std::move(reply); }

    QList<QJsonObject> transcribeBodies() const;
    // The job ids of the status requests, in order, as the server decoded them.
    QStringList statusQueries() const;
    QList<LocalHttpServer::Request> statusRequests() const;
    QStringList releasedJobs() const;

    // A transcript object: {"text": text, "words": words}.
    static QJsonObject transcript(const QString& text, const QJsonArray& words);

private:
    std::optional<LocalHttpServer::Response> answer(const Reply& reply) const;

    LocalHttpServer server_;
    QHash<QString, Life> lives_;
    QHash<QString, int> served_;
    Life nextLife_;
    std::optional<QString> nextJobId_;
    std::optional<Reply> transcribeReply_;
    Reply releaseReply_ = Reply::http(200, "{}");
    Reply originReply_ = Reply::http(404, "not found");
    int created_ = 0;
};

} // namespace vt::test
