#pragma once

#include "VellumtapeCore/Send/SendPayload.h"
#include "VellumtapeCore/Send/SendTargets.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vt {

// What one send calls and with which bodies: the delivery (the chat-workspace DMs) when its
// body is wanted, then every ticked workflow that the URL rule allows, in stored order. Kept
// so that a retry sends exactly what the first try did.
struct SendPlan {
    using Recipient = QPair<QString, QString>; // (name, email)
    using WorkflowRule = std::function<bool(const QString& url)>;

    QJsonObject workflowBody;
    std::optional<QJsonObject> deliveryBody;
    QList<Recipient> recipients;   // of the delivery's attendee part
    QList<SendWorkflow> workflows; // the ones called, in order
    QHash<QUuid, QString> workflowUrls;
    QString deliveryLog; // the log line of an accepted delivery

    static SendPlan make(QJsonObject workflowBody, const SendPayload::Delivery& delivery,
                         const QList<SendWorkflow>& workflows, const WorkflowRule& isWorkflowAllowed);

    // The targets in the order they are called: none for the delivery, then the workflows' ids.
    QList<std::optional<QUuid>> targets() const;
};

} // namespace vt
