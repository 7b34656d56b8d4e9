#pragma once

#include "tests/fakes/LocalHttpServer.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vt::test {

// The workflow server's speaker-draft webhooks: "speaker-draft" (POST, answers a draft id)
// and "speaker-draft-status" (GET with "draft_id"). Each draft has a scripted life: the
// replies its successive status requests get, the last one repeating. By default a draft
// runs once and is then done with a draft that gives the submitted labels the submitted
// attendees in order (labels beyond the attendees are "UNKNOWN", with evidence). An id
// the server never made answers 404. Every request is kept for the test to read.
class FakeSpeakerDraftServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool hang = false;

        static Reply state(const QString& status); // {"status": status}
        static Reply running() { return state(QStringLiteral("running")); }
        static Reply done(const QJsonValue& draft);
        static Reply failed(const std::optional<QJsonValue>& error);
        static Reply http(int status, const QByteArray& body);
    };
    using Life = QList<Reply>;
    // The life of a new draft, made from the submitted body.
    using LifeMaker = std::function<Life(const QJsonObject& submitted)>;

    // On a server of its own, or on `host` beside the workflow server's other webhooks.
    explicit FakeSpeakerDraftServer(LocalHttpServer* host = nullptr);

    QUrl baseUrl() const { return server_->baseUrl(); }
    LocalHttpServer& http() { return *server_; }

    void setLifeMaker(LifeMaker maker) { makeLife_ = std::move(maker); }
    void setNextLife(Life life);
    // Answers every submission with this instead of making a draft.
    void setSubmitReply(std::optional<Reply> reply) { submitReply_ = std::move(reply); }

    QList<QJsonObject> submissions() const;
    QList<LocalHttpServer::Request> submitRequests() const;
    QStringList statusQueries() const;

    // The default draft for a submission.
    static QJsonObject draftFor(const QJsonObject& submitted);

private:
    std::optional<LocalHttpServer::Response> answer(const Reply& reply) const;

    std::unique_ptr<LocalHttpServer> own_;
    LocalHttpServer* server_;
    LifeMaker makeLife_;
    QHash<QString, Life> lives_;
    QHash<QString, int> served_;
    std::optional<Reply> submitReply_;
    int created_ = 0;
};

} // namespace vt::test
