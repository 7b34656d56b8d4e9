/*
 * Assembles the JSON of a send from plain values, with no stored state. The body from
 * workflowBody() is the base that deliveryBody() extends, so what the workflows receive is also in
 * the delivery. promptBodies() serves both the user's and the attendees' half, and stamped() adds
 * the id to a finished body.
 */
#include "VellumtapeCore/Send/SendPayload.h"

#include <QUuid>

#include <cmath>

namespace vt {

// An empty map adds no key, rather than an empty object.
QJsonObject SendPayload::workflowBody(QJsonObject base, const QMap<QString, QString>& attendeeEmails) {
    if (!attendeeEmails.isEmpty()) {
        QJsonObject emails;
        for (auto it = attendeeEmails.cbegin(); it != attendeeEmails.cend(); ++it) emails.insert(it.key(), it.value());
        base.insert(QStringLiteral("attendee_emails"), emails);
    }
    return base;
}

// The order comes from the list and the keys merely select, so a key whose prompt is not listed
// yields nothing.
QJsonArray SendPayload::promptBodies(const QList<SendPrompt>& prompts, const SendTargetKeys& keys) {
    QJsonArray out;
    for (const SendPrompt& p : prompts) {
        if (!keys.contains(SendTargetKey::prompt(p.id))) continue;
        out.append(QJsonObject{{QStringLiteral("name"), p.name},
                               {QStringLiteral("instructions"), p.instructions},
                               {QStringLiteral("output"), SendPromptOutputs::rawValue(p.output)},
                               {QStringLiteral("note"), p.note},
                               {QStringLiteral("split"), p.split}});
    }
    return out;
}

std::optional<QJsonObject> SendPayload::deliveryBody(const QJsonObject& workflowBody, const Delivery& d) {
    const QJsonArray selfPrompts = promptBodies(d.prompts, d.checked);
    const bool txtForUser = d.checked.contains(SendTargetKey::txt());
    const bool audioForUser = d.checked.contains(SendTargetKey::audio());
    // Workflow ticks do not count here: with just a workflow ticked and no attendee part, the
    // result is nullopt and no delivery is called.
    const bool selfWanted = txtForUser || audioForUser || !selfPrompts.isEmpty();

    // A prompt only the sender reads never goes to attendees, whatever the ticks say.
    QList<SendPrompt> shareable;
    for (const SendPrompt& p : d.prompts)
        if (!p.selfOnly) shareable.append(p);
    const QJsonArray attendeePrompts =
        d.recipients.isEmpty() ? QJsonArray() : promptBodies(shareable, d.attendeeTargets);
    const bool txtForAttendees = d.attendeeTargets.contains(SendTargetKey::txt());
    // Attendee ticks without a recipient ask for nothing, so a ticked txt with an empty recipient
    // list leaves this false.
    const bool attendeeWanted = !d.recipients.isEmpty() && (txtForAttendees || !attendeePrompts.isEmpty());

    if (!selfWanted && !attendeeWanted) return std::nullopt;

    QJsonObject body = workflowBody;
    // Written even when false: a delivery for attendees alone carries self_deliver false and an
    // empty prompts array.
    body.insert(QStringLiteral("self_deliver"), selfWanted);
    body.insert(QStringLiteral("include_transcript_file"), txtForUser);
    body.insert(QStringLiteral("prompts"), selfPrompts);
    // The audio object needs both the tick and a Drive file id. The duration goes out in whole
    // seconds, so 61.5 becomes 62.
    if (audioForUser && d.driveFileId) {
        body.insert(QStringLiteral("audio"),
                    QJsonObject{{QStringLiteral("drive_file_id"), *d.driveFileId},
                                {QStringLiteral("link"), driveLink(*d.driveFileId)},
                                {QStringLiteral("duration_seconds"),
                                 static_cast<qint64>(std::round(d.durationSeconds))}});
    }
    // The three attendee keys appear together or not at all; SendPlan::make() tells from
    // "recipients" whether there is an attendee part.
    if (attendeeWanted) {
        QJsonArray recipients;
        for (const auto& [name, email] : d.recipients)
            recipients.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("email"), email}});
        body.insert(QStringLiteral("recipients"), recipients);
        body.insert(QStringLiteral("attendee_include_transcript_file"), txtForAttendees);
        body.insert(QStringLiteral("attendee_prompts"), attendeePrompts);
    }
    return body;
}

// Works on its own copy of the body, so the caller's stays unstamped; an existing "deliveryId"
// would be replaced.
QJsonObject SendPayload::stamped(QJsonObject body, const QString& deliveryId) {
    body.insert(QStringLiteral("deliveryId"), deliveryId);
    return body;
}

QString SendPayload::newDeliveryId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString SendPayload::driveLink(const QString& fileId) {
    return QStringLiteral("https://drive.google.com/file/d/") + fileId + QStringLiteral("/view");
}

} // namespace vt
