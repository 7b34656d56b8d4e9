#pragma once

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Send/SendError.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vt {

struct HttpRequest;

// The two calls of a send: the delivery call to the workflow server (with the user's id
// token) and the call of one of the user's own workflow webhooks (without any credential).
// Both post JSON and read the same reply; the body carries the target's "deliveryId" (see
// SendPayload::stamped), by which a server drops a repeat. Failures are SendError, HttpTransportError
// (other transport failures) or CancelledError.
class SendClient {
public:
    struct Ack {
        struct RecipientAck {
            QString email;
            bool ok = false;
            bool operator==(const RecipientAck&) const = default;
        };
        std::optional<QString> message;
        QList<RecipientAck> recipients;
    };

    using IdTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    using URLRule = std::function<bool(const QString&)>;

    struct Options {
        QUrl baseUrl;                   // the workflow server; Config::n8nBaseURL() when empty
        IdTokenSource idToken;          // the account's header token; none sent when empty
        URLRule workflowAllowed;        // WorkflowURLRule::isAllowed when empty
        int deliverTimeoutMs = 60000;
        int workflowTimeoutMs = 120000;
    };

    SendClient();
    explicit SendClient(Options options);

    QCoro::Task<Ack> deliver(QJsonObject body, CancelToken cancel = {}) const;
    QCoro::Task<Ack> callWorkflow(QString urlString, QJsonObject body, CancelToken cancel = {}) const;

    QUrl deliverURL() const;
    // Reads a reply body; never fails.
    static Ack readAck(const QByteArray& body);
    // Whether a call that ended in this error may have reached the server all the same:
    // a time-out, a lost connection, a gateway time-out or a failure Qt does not name.
    // False for what proves that nothing arrived (no such host, nothing listening, a
    // refused URL) and for a plain server answer.
    static bool mayHaveArrived(const std::exception& error);

private:
    static QCoro::Task<Ack> perform(HttpRequest request, CancelToken cancel);
    Options options_;
};

} // namespace vt
