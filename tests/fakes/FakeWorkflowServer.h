#pragma once

#include "tests/fakes/LocalHttpServer.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

#include <memory>
#include <optional>

namespace vt::test {

// The workflow server's delivery webhook ("webhook/vellumtape/deliver") and any number of
// user workflow webhooks under "webhook/": every POST is kept, and each path answers
// with its scripted reply (by default 200 {"message": deliveredMessage} on the delivery
// path, with every recipient reported delivered when `reportsRecipients`, and 200 {}
// elsewhere). A path scripted with nullopt never answers. A body whose "deliveryId" the
// path already took (answered with success) is a repeat: it is dropped and answered as
// the first was.
class FakeWorkflowServer {
public:
    static constexpr const char* deliverPath = "/webhook/vellumtape/deliver";

    // On a server of its own, or on `host` after the routes it already has (its "webhook/"
    // catch-all then takes only what they leave).
    explicit FakeWorkflowServer(LocalHttpServer* host = nullptr);

    QUrl baseUrl() const { return server_->baseUrl(); }
    QString urlOf(const QString& path) const;
    LocalHttpServer& http() { return *server_; }

    void setReply(const QString& path, std::optional<LocalHttpServer::Response> reply);
    QString deliveredMessage = QStringLiteral("전달 완료");
    bool reportsRecipients = false;

    QList<LocalHttpServer::Request> postsTo(const QString& path) const { return server_->requestsTo(path); }
    QList<QJsonObject> bodiesTo(const QString& path) const;
    // Paths of every POST, in arrival order.
    QStringList postedPaths() const;
    // The delivery ids of the repeats dropped, in arrival order.
    const QStringList& droppedRepeats() const { return dropped_; }
    // Told of every POST that carries a delivery id: taken or dropped as a repeat.
    std::function<void(const QString& path, const QString& deliveryId, bool repeat)> onDeliveryId;

private:
    LocalHttpServer::Response deliveredReply(const LocalHttpServer::Request& req) const;

    std::unique_ptr<LocalHttpServer> own_;
    LocalHttpServer* server_;
    QHash<QString, std::optional<LocalHttpServer::Response>> replies_;
    QHash<QString, LocalHttpServer::Response> taken_; // by path and delivery id: the first answer
    QStringList dropped_;
};

} // namespace vt::test
