#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Send/SendClient.h"
#include "VellumtapeCore/Send/SendPayload.h"
#include "VellumtapeCore/Send/SendPlan.h"
#include "VellumtapeCore/Send/SendTargetStore.h"
#include "VellumtapeCore/Send/SendTargets.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vt {

class AudioMedia;
class GoogleAuth;

// The outside world of a send. Every member left empty takes the real one: the
// workflow server of the build with the account's id token, the account's stored e-mail
// and a Drive client over the account (without an account: no token, no e-mail, and a
// Drive replacement fails as not signed in). The workflow URL rule is the store's. The trimmer needs the media layer: `media` (or `trim`) must be given for a
// session whose lines can be deleted.
struct SendDependencies {
    using EmailSource = std::function<QCoro::Task<std::optional<QString>>()>;
    using DriveReplace = std::function<QCoro::Task<void>(QString fileId, QString filePath, CancelToken cancel)>;
    using Trim = std::function<QCoro::Task<void>(QString source, QList<TimeRange> keeping, QString destination,
                                                 CancelToken cancel)>;

    GoogleAuth* account = nullptr; // the signed-in Google account
    std::optional<SendClient> client;
    EmailSource email;
    DriveReplace replaceDriveContent;
    Trim trim;
    const AudioMedia* media = nullptr;
    std::function<qint64()> nowSeconds; // the clock of the trimmed file's name
};

// What one session window ticks for the user and for the attendees, the prompts and
// workflows it may send to, and the send road itself: the Drive audio brought in line with
// the deleted lines, one delivery call to the workflow server, then each ticked workflow in
// turn. The settings window keeps one without a session, which never sends. Main thread
// only; `changed` follows every published field.
class SendModel : public QObject {
    Q_OBJECT
public:
    struct State {
        enum Kind { idle, sending, sent, failed };
        Kind kind = idle;
        QString text; // sent: the outcome line; failed: the error's description

        static State makeIdle() { return {}; }
        static State makeSending() { return {sending, {}}; }
        static State makeSent(QString t) { return {sent, std::move(t)}; }
        static State makeFailed(QString t) { return {failed, std::move(t)}; }
        bool is(Kind k) const { return kind == k; }
        friend bool operator==(const State&, const State&) = default;
    };

    struct RecipientResult {
        QString name;
        QString email;
        bool ok = false;
        friend bool operator==(const RecipientResult&, const RecipientResult&) = default;
    };

    // One target of a send (the delivery, or one workflow) and how it went, shown as it
    // arrives. A failed or cancelled target is sent again by retryFailed(). One whose
    // request may have arrived although no answer came (a time-out, a lost connection, a
    // cancel or a crash while it was out) is `unknown`: it is called again only when the
    // caller says so, and then with the same delivery id, so that the server can drop the
    // repeat. Each target's course is kept in the session's kept transcript before its
    // request leaves, and a reopened session shows it again.
    struct TargetResult {
        enum class Status { waiting, sending, sent, failed, cancelled, unknown };
        std::optional<QUuid> workflow; // none: the delivery call (the chat-workspace DMs)
        QString name;                  // "Slack DM" or the workflow's name
        Status status = Status::waiting;
        QString text; // sent: the reply's message or the default line; failed: the error's description
        bool isDone() const { return status == Status::sent; }
        friend bool operator==(const TargetResult&, const TargetResult&) = default;
    };

    using Recipient = QPair<QString, QString>; // (name, email)
    using Dependencies = SendDependencies;
    using EmailSource = SendDependencies::EmailSource;
    using DriveReplace = SendDependencies::DriveReplace;
    using Trim = SendDependencies::Trim;

    SendModel(SessionModel* session, bool isSample, SendTargetStore store, Dependencies dependencies = {},
              QObject* parent = nullptr);
    ~SendModel() override;

    // Published.
    const QList<SendPrompt>& prompts() const { return prompts_; }
    const QList<SendWorkflow>& workflows() const { return workflows_; }
    const SendTargetKeys& checked() const { return checked_; }
    const SendTargetKeys& attendeeChecked() const { return attendeeChecked_; }
    const State& state() const { return state_; }
    const QList<RecipientResult>& recipientResults() const { return recipientResults_; }
    // The targets of the last or current send, in the order they are called.
    const QList<TargetResult>& targetResults() const { return targetResults_; }
    const QString& selfEmail() const { return selfEmail_; }

    // Plain.
    const SendTargetStore& store() const { return store_; }
    SessionModel* session() const { return session_; }
    bool isSample() const { return isSample_; }
    bool hasSession() const { return hasSession_; }
    const std::optional<QList<TimeRange>>& replacedCuts() const { return replacedCuts_; }

    // Derived.
    QList<Recipient> linkedRecipients() const;
    SendTargetKeys attendeeTargets() const;
    bool attendeeSharePending() const;
    QString attendeeShareSummary() const;
    bool canSend() const;
    // The store's workflow URL rule, applied to ticking, sending, the footer and the editors.
    bool isWorkflowAllowed(const QString& url) const;

    void toggle(const SendTargetKey& key);
    void toggleAttendee(const SendTargetKey& key);
    // Starts a send and returns at once; nothing happens while canSend() is false. A target
    // whose earlier try may have arrived is called again only with `resendUnknown`; nothing
    // starts when such targets are all the send would call.
    void send(bool skipAttendees, bool resendUnknown = false);
    // Stops the send under way after its current wait: the state becomes idle when nothing
    // went out yet, otherwise failed with the targets left over to retry. A request already
    // out is not called back: its target becomes unknown.
    void cancel();
    // After a failed send: calls again only the targets that did not go out, with the same
    // bodies and without asking about attendees again (the unknown ones only with
    // `resendUnknown`). A send that failed before any target was called (the Drive step)
    // runs again as a whole.
    void retryFailed(bool resendUnknown = false);
    bool canRetry() const;
    // The last send failed before any target was called (the Drive step).
    bool failedBeforeTargets() const { return state_.is(State::failed) && !plan_; }
    // The names of the targets ("Slack DM", a workflow's name) whose earlier try may have
    // arrived and that send(skipAttendees) or retryFailed() would call again: the ones to
    // ask about first.
    QStringList unknownTargetsOfSend(bool skipAttendees = false) const;
    QStringList unknownTargetsOfRetry() const;

    void deletePrompt(const QUuid& id);
    void deleteWorkflow(const QUuid& id);
    void updateWorkflow(const QUuid& id, const QString& name, const QString& url);
    void addWorkflow(const QString& name, const QString& url);
    // For the prompt editor, which edits the list and then saves and announces it.
    void setPrompts(QList<SendPrompt> prompts);
    // Tells every other send model that the prompts or workflows changed.
    void postTargetsChanged();
    // Reads the prompts, workflows and both ticked sets from the store again.
    void reload();

    static QString defaultOutcome() { return QStringLiteral("결과는 Slack DM으로 옵니다"); }
    static QString cancelledText() { return QStringLiteral("보내기를 취소했습니다"); }
    static QString unknownText() { return QStringLiteral("전송됐는지 확인되지 않음"); }

signals:
    void changed();
    void sendFinished();

private:
    // "deliver" or the workflow's id: what a delivery id belongs to.
    static QString keyOf(const std::optional<QUuid>& workflow);
    // What the ticks ask of the delivery (without the Drive file and the duration).
    SendPayload::Delivery deliveryOf(bool skipAttendees) const;
    SendPlan planOf(QJsonObject workflowBody, const SendPayload::Delivery& wanted) const;
    // The targets a new send would call, in order.
    QList<std::optional<QUuid>> plannedTargets(bool skipAttendees) const;
    // A target the current plan holds a body and an address for.
    bool inPlan(const TargetResult& target) const;
    bool retryCallsAnything(bool resendUnknown) const;
    // Hands the targets' course to the session's kept transcript.
    void keepRecord();
    // Shows the course a reopened session's kept transcript brought back.
    void adoptRecord();
    void start(bool retrying);
    QCoro::Task<void> run(CancelToken cancel, bool retrying);
    QCoro::Task<void> callTargets(CancelToken cancel);
    void finishRoad(bool cancelled);
    void setTarget(qsizetype index, TargetResult::Status status, QString text = {});
    QCoro::Task<void> replaceDriveAudioIfNeeded(CancelToken cancel);
    void setState(State state);
    void setSelfEmail(const std::optional<QString>& email);
    QCoro::Task<void> loadSelfEmail();
    void publish() { emit changed(); }

    QList<SendPrompt> prompts_;
    QList<SendWorkflow> workflows_;
    SendTargetKeys checked_;
    State state_;
    SendTargetStore store_;
    QPointer<SessionModel> session_;
    bool hasSession_ = false;
    QMetaObject::Connection observer_;
    Dependencies deps_;
    SendClient client_;
    std::optional<CancelSource> task_;
    std::optional<QList<TimeRange>> replacedCuts_;
    bool isSample_ = false;
    SendTargetKeys attendeeChecked_;
    QList<RecipientResult> recipientResults_;
    QString selfEmail_;
    bool skipAttendeesOnce_ = false;
    bool resendUnknownOnce_ = false;
    QList<TargetResult> targetResults_;
    QHash<QString, QString> deliveryIds_; // by keyOf(): the id every try of that target carries
    QSet<QString> mayHaveArrived_;        // by keyOf(): an earlier try of it may have arrived
    std::optional<SendPlan> plan_;
};

} // namespace vt
