/*
 * Freezes the user's ticks into the bodies, recipients, addresses and log line of one send. make()
 * fills the plan once, and targets() derives the call order from it, so both rest on the same
 * choice of delivery and workflows.
 */
#include "VellumtapeCore/Send/SendPlan.h"

#include <QJsonArray>

namespace vt {
namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

SendPlan SendPlan::make(QJsonObject workflowBody, const SendPayload::Delivery& delivery,
                        const QList<SendWorkflow>& workflows, const WorkflowRule& isWorkflowAllowed) {
    SendPlan plan;
    plan.workflowBody = std::move(workflowBody);
    // Reads the plan's member because the parameter has just been moved from.
    plan.deliveryBody = SendPayload::deliveryBody(plan.workflowBody, delivery);
    if (plan.deliveryBody) {
        const QJsonObject& body = *plan.deliveryBody;
        // Recipients are taken over only when the body really has an attendee part; otherwise the
        // list stays empty and the log counts 0.
        if (body.contains(QStringLiteral("recipients"))) plan.recipients = delivery.recipients;
        const SendTargetKeys& checked = delivery.checked;
        // Prompt counts come from the finished body, not the ticks: two attendee prompts ticked,
        // one of them selfOnly, log as 1. Missing attendee keys read as false and 0.
        plan.deliveryLog =
            QStringLiteral("보내기: DM 접수 (나: txt=%1 m4a=%2 프롬프트 %3, 참석자 %4명: txt=%5 프롬프트 %6)")
                .arg(flag(checked.contains(SendTargetKey::txt())), flag(checked.contains(SendTargetKey::audio())))
                .arg(body.value(QStringLiteral("prompts")).toArray().size())
                .arg(plan.recipients.size())
                .arg(flag(body.value(QStringLiteral("attendee_include_transcript_file")).toBool()))
                .arg(body.value(QStringLiteral("attendee_prompts")).toArray().size());
    }
    for (const SendWorkflow& w : workflows) {
        if (!delivery.checked.contains(SendTargetKey::workflow(w.id)) || !isWorkflowAllowed(w.url)) continue;
        plan.workflows.append(w);
        plan.workflowUrls.insert(w.id, w.url);
    }
    return plan;
}

QList<std::optional<QUuid>> SendPlan::targets() const {
    QList<std::optional<QUuid>> out;
    if (deliveryBody) out.append(std::nullopt);
    for (const SendWorkflow& w : workflows) out.append(w.id);
    return out;
}

} // namespace vt
