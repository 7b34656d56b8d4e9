#pragma once

#include "VellumtapeCore/Send/SendTargets.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

namespace vt {

// The two bodies of a send, completed from the session's base body: the workflow body
// every ticked workflow receives, and the delivery body for the workflow server.
struct SendPayload {
    struct Delivery {
        QList<SendPrompt> prompts;         // stored order
        SendTargetKeys checked;            // ticked for the user
        SendTargetKeys attendeeTargets;    // txt and the attendee prompts
        QList<QPair<QString, QString>> recipients; // (name, email); empty when attendees are skipped
        std::optional<QString> driveFileId;
        double durationSeconds = 0;        // of the whole recording
    };

    // The base body plus "attendee_emails" when the map is not empty.
    static QJsonObject workflowBody(QJsonObject base, const QMap<QString, QString>& attendeeEmails);
    // One prompt object per prompt whose key is in `keys`, in stored order.
    static QJsonArray promptBodies(const QList<SendPrompt>& prompts, const SendTargetKeys& keys);
    // The delivery body, or nullopt when neither the self part nor the attendee part is wanted.
    static std::optional<QJsonObject> deliveryBody(const QJsonObject& workflowBody, const Delivery& delivery);
    // The body as one target receives it: with "deliveryId", the same on every try of one
    // transcript to one target, by which the server drops a repeat of what it already took.
    static QJsonObject stamped(QJsonObject body, const QString& deliveryId);
    // A fresh id for a target's first try.
    static QString newDeliveryId();
    // The recording's Drive web address.
    static QString driveLink(const QString& fileId);
};

} // namespace vt
