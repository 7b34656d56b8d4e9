/*
 * Takes a send from the ticked targets to one outcome per target. send() and retryFailed() both go
 * through start() into the coroutine run(): a new send first brings the Drive audio in line and
 * builds plan_, a retry reuses plan_, and then callTargets() works through the waiting rows and
 * finishRoad() folds them into one state. targetResults_, deliveryIds_ and mayHaveArrived_
 * together remember what may already have gone out; keepRecord() and adoptRecord() carry that
 * memory to and from the session. The coroutines can outlive the model, so after a wait they ask a
 * LifetimeGuard before touching members again.
 */
#include "VellumtapeCore/Send/SendModel.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Drive/DriveClient.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Send/SendPayload.h"
#include "VellumtapeCore/Session/AudioTrimmer.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Support/AppNotifications.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace vt {
namespace {

// An id that is not in the list removes nothing and returns false.
template <typename T>
bool removeById(QList<T>& items, const QUuid& id) {
    return items.removeIf([&id](const T& item) { return item.id == id; }) > 0;
}

// A model may be built without an account; that shows as a sign-in error only when an upload is
// really needed. The client is a local of the coroutine, so it lives until the awaited upload has
// ended.
QCoro::Task<void> replaceOnDrive(GoogleAuth* account, QString fileId, QString path, CancelToken cancel) {
    if (!account) throw GoogleAuthError::notSignedIn();
    DriveClient drive(*account);
    auto task = drive.replaceContent(std::move(fileId), std::move(path), std::move(cancel));
    co_await std::move(task);
}

// As with the account, missing media fails the trim itself and not the building of the model.
QCoro::Task<void> trimWith(const AudioMedia* media, QString source, QList<TimeRange> keeping, QString destination,
                           CancelToken cancel) {
    if (!media) throw AudioError(AudioErrorCode::trimFailed);
    auto task = AudioTrimmer::exportAudio(*media, std::move(source), std::move(keeping), std::move(destination),
                                          std::move(cancel));
    co_await std::move(task);
}

} // namespace

// Fills each empty dependency with its real counterpart, so a caller may replace just the ones it
// wants. The defaults capture raw account and media pointers, which must stay valid for as long as
// the defaults can be called.
SendModel::SendModel(SessionModel* session, bool isSample, SendTargetStore store, Dependencies dependencies,
                     QObject* parent)
    : QObject(parent), store_(std::move(store)), session_(session), hasSession_(session != nullptr),
      deps_(std::move(dependencies)), isSample_(isSample) {
    if (deps_.client) {
        client_ = *deps_.client;
    } else {
        SendClient::Options options;
        options.workflowAllowed = store_.workflowRule();
        // Without an account the source stays empty and the client sends no token.
        if (GoogleAuth* account = deps_.account) options.idToken = [account] { return account->idTokenForHeader(); };
        client_ = SendClient(options);
    }
    // With no account the answer is "no address", which setSelfEmail turns into an empty string.
    if (!deps_.email) {
        deps_.email = [account = deps_.account]() -> QCoro::Task<std::optional<QString>> {
            if (!account) co_return std::nullopt;
            co_return co_await account->email();
        };
    }
    if (!deps_.replaceDriveContent) {
        deps_.replaceDriveContent = [account = deps_.account](QString fileId, QString path, CancelToken cancel) {
            return replaceOnDrive(account, std::move(fileId), std::move(path), std::move(cancel));
        };
    }
    if (!deps_.trim) {
        const AudioMedia* media = deps_.media;
        deps_.trim = [media](QString source, QList<TimeRange> keeping, QString destination, CancelToken cancel) {
            return trimWith(media, std::move(source), std::move(keeping), std::move(destination), std::move(cancel));
        };
    }
    if (!deps_.nowSeconds) deps_.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };

    // A sample stops here: it shows the default prompts, reads no stored ticks, listens to no
    // other model and adopts no record.
    if (isSample_) {
        prompts_ = SendTargetStore::defaultPrompts();
        return;
    }
    prompts_ = store_.prompts();
    workflows_ = store_.workflows();
    checked_ = store_.checked();
    attendeeChecked_ = store_.attendeeChecked();
    // Not waited for: the constructor goes on while the address loads, and run() asks for it again
    // before a new send.
    loadSelfEmail();
    observer_ = connect(&AppNotifications::shared(), &AppNotifications::sendTargetsChanged, this,
                        [this](const QObject* poster) {
                            // postTargetsChanged passes the model itself as the poster, and its
                            // own lists already hold the change.
                            if (poster == this) return;
                            // Another model's change: read the lists again once this call is over.
                            QMetaObject::invokeMethod(this, &SendModel::reload, Qt::QueuedConnection);
                        });
    // The record may have been restored before this model existed or may be restored later, so it
    // is adopted now and again on the signal.
    if (session_) {
        connect(session_, &SessionModel::sendRecordRestored, this, &SendModel::adoptRecord);
        adoptRecord();
    }
}

// Cancelling makes a road still under way stop at its next check; its coroutine then finds the
// guard dead and leaves the members alone.
SendModel::~SendModel() {
    disconnect(observer_);
    if (task_) task_->cancel();
}

QCoro::Task<void> SendModel::loadSelfEmail() {
    const LifetimeGuard alive(this);
    // The copy keeps the callable and its captures alive while its coroutine is suspended, even if
    // the model and deps_ are destroyed meanwhile.
    EmailSource source = deps_.email;
    std::optional<QString> email;
    try {
        auto task = source();
        email = co_await std::move(task);
    } catch (const std::exception&) {
        // A failed lookup leaves selfEmail_ as it was.
        co_return;
    }
    if (alive) setSelfEmail(email);
}

// The address is kept in lower case, and a missing one as an empty string. Nothing is published
// when the value stays the same.
void SendModel::setSelfEmail(const std::optional<QString>& email) {
    const QString lowered = email.value_or(QString()).toLower();
    if (lowered == selfEmail_) return;
    selfEmail_ = lowered;
    publish();
}

// --- derived ------------------------------------------------------------------------------

QList<SendModel::Recipient> SendModel::linkedRecipients() const {
    if (!session_) return {};
    QList<Recipient> out;
    // selfEmail_ is already lower case, so only the recipient's side is folded. While it is empty,
    // nobody is left out.
    for (const Recipient& r : session_->recipients())
        if (selfEmail_.isEmpty() || r.second.toLower() != selfEmail_) out.append(r);
    return out;
}

// Narrows the stored attendee ticks to what attendees may get: the txt, and prompts that still
// exist and are not selfOnly. Workflow keys are dropped, and the tick of a deleted prompt has no
// effect here. The stored ticks themselves stay unchanged.
SendTargetKeys SendModel::attendeeTargets() const {
    SendTargetKeys out;
    for (const SendTargetKey& key : attendeeChecked_) {
        if (key.kind() == SendTargetKey::Kind::txt) {
            out.insert(key);
        } else if (key.kind() == SendTargetKey::Kind::prompt) {
            const bool shareable = std::any_of(prompts_.cbegin(), prompts_.cend(), [&key](const SendPrompt& p) {
                return p.id == key.id() && !p.selfOnly;
            });
            if (shareable) out.insert(key);
        }
    }
    return out;
}

bool SendModel::attendeeSharePending() const { return !linkedRecipients().isEmpty() && !attendeeTargets().isEmpty(); }

// The txt comes first, then the prompts in list order whatever the order of ticking. Two
// recipients and only the txt ticked give a text that begins "2명에게 회의록 txt".
QString SendModel::attendeeShareSummary() const {
    const SendTargetKeys targets = attendeeTargets();
    QStringList names;
    if (targets.contains(SendTargetKey::txt())) names << QStringLiteral("회의록 txt");
    for (const SendPrompt& p : prompts_)
        if (targets.contains(SendTargetKey::prompt(p.id))) names << p.name;
    return QString::number(linkedRecipients().size()) + QStringLiteral("명에게 ") +
           KoreanParticle::attach(names.join(QStringLiteral(" · ")), KoreanParticle::Pair::object) + QStringLiteral(" 보냅니다");
}

bool SendModel::isWorkflowAllowed(const QString& url) const { return store_.isWorkflowAllowed(url); }

bool SendModel::canSend() const {
    if (!session_) return false;
    if (!session_->phase().is(SessionModel::Phase::ready)) return false;
    if (isSample_) return false;
    if (checked_.isEmpty() && attendeeChecked_.isEmpty()) return false;
    if (state_.is(State::sending)) return false;
    // A session without any utterances may be sent, but one that has them needs at least one kept:
    // 0 utterances pass, 12 with none kept do not, 12 with 1 kept do.
    return session_->utterances().isEmpty() || session_->keptCount() > 0;
}

// --- ticks and lists ----------------------------------------------------------------------

void SendModel::toggle(const SendTargetKey& key) {
    // The tick of a workflow whose address is not allowed stays as it is, in either direction.
    if (key.kind() == SendTargetKey::Kind::workflow) {
        for (const SendWorkflow& w : workflows_)
            if (w.id == key.id() && !isWorkflowAllowed(w.url)) return;
    }
    // remove() reports whether the key was there, so one line unticks a ticked key and ticks any
    // other.
    if (!checked_.remove(key)) checked_.insert(key);
    if (!isSample_) store_.saveChecked(checked_);
    publish();
}

void SendModel::toggleAttendee(const SendTargetKey& key) {
    if (!attendeeChecked_.remove(key)) attendeeChecked_.insert(key);
    if (!isSample_) store_.saveAttendeeChecked(attendeeChecked_);
    publish();
}

// Both saves come before the notice, because other models answer it by reading the store again.
void SendModel::deletePrompt(const QUuid& id) {
    removeById(prompts_, id);
    store_.save(prompts_);
    checked_.remove(SendTargetKey::prompt(id));
    store_.saveChecked(checked_);
    publish();
    postTargetsChanged();
}

void SendModel::deleteWorkflow(const QUuid& id) {
    removeById(workflows_, id);
    store_.save(workflows_);
    checked_.remove(SendTargetKey::workflow(id));
    store_.saveChecked(checked_);
    publish();
    postTargetsChanged();
}

// The id stays, so ticks and earlier results still point to the workflow after a new name or
// address. An unknown id changes nothing.
void SendModel::updateWorkflow(const QUuid& id, const QString& name, const QString& url) {
    const auto it = std::find_if(workflows_.begin(), workflows_.end(), [&id](const SendWorkflow& w) { return w.id == id; });
    if (it == workflows_.end()) return;
    it->name = name;
    it->url = url;
    store_.save(workflows_);
    publish();
    postTargetsChanged();
}

// The workflow has to be in the list before toggle() runs, since toggle() looks up its address
// there; one that is not allowed is added but left unticked. The notice goes last, so that other
// models find the list and the tick stored.
void SendModel::addWorkflow(const QString& name, const QString& url) {
    const QUuid id = QUuid::createUuid();
    workflows_.append(SendWorkflow{id, name, url});
    store_.save(workflows_);
    publish();
    toggle(SendTargetKey::workflow(id));
    postTargetsChanged();
}

// Changes the list in memory only. It is neither saved nor announced, so a later reload() replaces
// it with the stored one.
void SendModel::setPrompts(QList<SendPrompt> prompts) {
    prompts_ = std::move(prompts);
    publish();
}

void SendModel::postTargetsChanged() { emit AppNotifications::shared().sendTargetsChanged(this); }

// Rows and plan_ are left alone: a send under way keeps calling the targets it was planned with.
void SendModel::reload() {
    prompts_ = store_.prompts();
    workflows_ = store_.workflows();
    checked_ = store_.checked();
    attendeeChecked_ = store_.attendeeChecked();
    publish();
}

// --- the send road ------------------------------------------------------------------------

void SendModel::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    publish();
    // Any state but sending ends a road, so a cancel that falls back to idle reports as finished
    // too.
    if (!state_.is(State::sending)) emit sendFinished();
}

void SendModel::send(bool skipAttendees, bool resendUnknown) {
    if (!canSend()) return;
    if (!resendUnknown) {
        // Nothing but targets that may already have gone out: there is nothing to do.
        const QList<std::optional<QUuid>> planned = plannedTargets(skipAttendees);
        // The Slack delivery has no workflow id, and two empty optionals compare equal, so it is
        // matched like any other target. With the delivery and one workflow planned and both
        // unknown, the send stops here; had the workflow failed instead, it would go on.
        const bool onlyUnknown = !planned.isEmpty() && std::all_of(planned.cbegin(), planned.cend(), [this](const auto& t) {
            return std::any_of(targetResults_.cbegin(), targetResults_.cend(), [&t](const TargetResult& r) {
                return r.workflow == t && r.status == TargetResult::Status::unknown;
            });
        });
        if (onlyUnknown) return;
    }
    skipAttendeesOnce_ = skipAttendees;
    resendUnknownOnce_ = resendUnknown;
    start(false);
}

bool SendModel::canRetry() const {
    if (!state_.is(State::failed) || isSample_ || !session_) return false;
    return session_->phase().is(SessionModel::Phase::ready);
}

// A row without a workflow id is the delivery. Rows kept from an earlier send can lie outside the
// current plan: they stay in view, but a retry does not call them.
bool SendModel::inPlan(const TargetResult& target) const {
    if (!plan_) return false;
    return target.workflow ? plan_->workflowUrls.contains(*target.workflow) : plan_->deliveryBody.has_value();
}

bool SendModel::retryCallsAnything(bool resendUnknown) const {
    // Without a plan the retry runs as a new send, which works out its targets afresh.
    if (!plan_) return true;
    return std::any_of(targetResults_.cbegin(), targetResults_.cend(), [this, resendUnknown](const TargetResult& t) {
        return !t.isDone() && inPlan(t) && (resendUnknown || t.status != TargetResult::Status::unknown);
    });
}

void SendModel::retryFailed(bool resendUnknown) {
    if (!canRetry() || !retryCallsAnything(resendUnknown)) return;
    resendUnknownOnce_ = resendUnknown;
    // With a plan the same bodies and delivery ids are used again. Without one, as when the
    // preparation failed, everything is prepared anew, with skipAttendeesOnce_ still as the last
    // send set it.
    start(plan_.has_value());
}

// The key under which deliveryIds_ and mayHaveArrived_ file a target. The word "deliver" cannot
// collide with the text of a UUID.
QString SendModel::keyOf(const std::optional<QUuid>& workflow) {
    return workflow ? workflow->toString(QUuid::WithoutBraces) : QStringLiteral("deliver");
}

// Serves both the forecast and the real send; run() adds the Drive file and the duration. Skipping
// attendees empties only the recipients, not the attendee targets.
SendPayload::Delivery SendModel::deliveryOf(bool skipAttendees) const {
    SendPayload::Delivery delivery;
    delivery.prompts = prompts_;
    delivery.checked = checked_;
    delivery.attendeeTargets = attendeeTargets();
    if (!skipAttendees) delivery.recipients = linkedRecipients();
    return delivery;
}

SendPlan SendModel::planOf(QJsonObject workflowBody, const SendPayload::Delivery& wanted) const {
    return SendPlan::make(std::move(workflowBody), wanted, workflows_,
                          [this](const QString& url) { return isWorkflowAllowed(url); });
}

// Builds a throwaway plan with an empty body through the same planOf() as run(), so that the
// forecast and the send choose targets by the same rules.
QList<std::optional<QUuid>> SendModel::plannedTargets(bool skipAttendees) const {
    return planOf(QJsonObject(), deliveryOf(skipAttendees)).targets();
}

QStringList SendModel::unknownTargetsOfSend(bool skipAttendees) const {
    const QList<std::optional<QUuid>> planned = plannedTargets(skipAttendees);
    QStringList names;
    for (const TargetResult& t : targetResults_)
        if (t.status == TargetResult::Status::unknown && planned.contains(t.workflow)) names << t.name;
    return names;
}

QStringList SendModel::unknownTargetsOfRetry() const {
    // With no plan a retry becomes a new send, so the question is answered as for one.
    if (!plan_) return unknownTargetsOfSend(skipAttendeesOnce_);
    QStringList names;
    for (const TargetResult& t : targetResults_)
        if (t.status == TargetResult::Status::unknown && inPlan(t)) names << t.name;
    return names;
}

// Writes the rows down as they would have to be read after a restart. Waiting and cancelled rows
// are left out unless an earlier try may have arrived: a target that timed out once and is waiting
// again is recorded as unknown, not dropped.
void SendModel::keepRecord() {
    SessionModel* session = session_;
    if (!session || isSample_) return;
    QList<KeptSend> record;
    for (const TargetResult& t : targetResults_) {
        const QString key = keyOf(t.workflow);
        KeptSend entry{t.workflow, t.name, deliveryIds_.value(key), KeptSend::Outcome::inFlight, t.text};
        switch (t.status) {
        case TargetResult::Status::sending: entry.outcome = KeptSend::Outcome::inFlight; break;
        case TargetResult::Status::sent: entry.outcome = KeptSend::Outcome::sent; break;
        case TargetResult::Status::unknown: entry.outcome = KeptSend::Outcome::unknown; break;
        case TargetResult::Status::failed:
        case TargetResult::Status::waiting:
        case TargetResult::Status::cancelled:
            // An earlier try of it may still have arrived.
            if (mayHaveArrived_.contains(key)) entry.outcome = KeptSend::Outcome::unknown;
            else if (t.status == TargetResult::Status::failed) entry.outcome = KeptSend::Outcome::failed;
            else continue;
            break;
        }
        record.append(entry);
    }
    session->recordSends(record);
}

// Rebuilds rows, ids and the may-have-arrived set from the session's record. It holds back during
// a send, because callTargets() walks targetResults_ by index across its waits. The plan is not
// part of the record, so a retry after this has to plan again; the earlier delivery ids are kept
// for that.
void SendModel::adoptRecord() {
    SessionModel* session = session_;
    if (!session || isSample_ || state_.is(State::sending)) return;
    const QList<KeptSend>& record = session->sendRecord();
    if (record.isEmpty()) return;
    targetResults_.clear();
    deliveryIds_.clear();
    mayHaveArrived_.clear();
    plan_.reset();
    for (const KeptSend& kept : record) {
        const QString key = keyOf(kept.workflow);
        deliveryIds_.insert(key, kept.deliveryId);
        // Failed is only the starting value; the branches below replace it for unknown and sent
        // entries.
        TargetResult t{kept.workflow, kept.name, TargetResult::Status::failed, kept.text};
        if (kept.mayHaveArrived()) {
            // Cut short by the end of the program, or already unknown: never taken for unsent.
            t.status = TargetResult::Status::unknown;
            mayHaveArrived_.insert(key);
        } else if (kept.outcome == KeptSend::Outcome::sent) {
            t.status = TargetResult::Status::sent;
        }
        targetResults_.append(t);
    }
    publish();
}

// The state turns to sending first, which makes canSend() and canRetry() refuse a second road.
// Each road gets its own token, and run() goes on by itself after this returns.
void SendModel::start(bool retrying) {
    setState(State::makeSending());
    task_.emplace();
    run(task_->token(), retrying);
}

// Only asks for the stop. The state changes later, when run() notices it and calls finishRoad().
void SendModel::cancel() {
    if (task_) task_->cancel();
}

// The index must be valid. The record is updated before publish(), so whoever reacts to the change
// finds it already kept.
void SendModel::setTarget(qsizetype index, TargetResult::Status status, QString text) {
    targetResults_[index].status = status;
    targetResults_[index].text = std::move(text);
    keepRecord();
    publish();
}

QCoro::Task<void> SendModel::run(CancelToken cancel, bool retrying) {
    const LifetimeGuard alive(this);
    try {
        const bool resendUnknown = resendUnknownOnce_;
        if (retrying) {
            for (TargetResult& t : targetResults_) {
                // Rows of sent, failed and unknown leave just the failed one waiting, unless
                // resendUnknown is set. deliveryIds_ is not touched, so the retry goes out under
                // the same id.
                if (t.isDone() || !inPlan(t) || (t.status == TargetResult::Status::unknown && !resendUnknown)) continue;
                t = TargetResult{t.workflow, t.name, TargetResult::Status::waiting, {}};
            }
            keepRecord();
            publish();
        } else {
            plan_.reset();
            // What may already have gone out stays in view (and on record) through the new send.
            QList<TargetResult> unknown;
            for (const TargetResult& t : std::as_const(targetResults_))
                if (t.status == TargetResult::Status::unknown) unknown.append(t);
            targetResults_ = unknown;
            keepRecord();
            publish();
            // This runs before any target is called. If it fails, plan_ is still empty and a retry
            // repeats this step too.
            auto drive = replaceDriveAudioIfNeeded(cancel);
            co_await std::move(drive);
            // The token belongs to the coroutine and can be asked even when the model is gone;
            // members are read only after the guard has been checked.
            cancel.throwIfCancelled();
            if (!alive) co_return;

            EmailSource emailSource = deps_.email;
            auto emailTask = emailSource();
            const std::optional<QString> email = co_await std::move(emailTask);
            cancel.throwIfCancelled();
            if (!alive) co_return;
            SessionModel* session = session_;
            if (!session) co_return;
            // The user's own address is settled before the recipients are read, so that a late
            // first load can never let the user's own DM through as an attendee.
            setSelfEmail(email);

            SendPayload::Delivery wanted = deliveryOf(skipAttendeesOnce_);
            wanted.driveFileId = session->driveAudioFileId();
            wanted.durationSeconds = session->duration();
            SendPlan plan = planOf(
                SendPayload::workflowBody(session->sendPayload(email.value_or(QString())), session->attendeeEmails()),
                wanted);
            recipientResults_.clear();

            QList<TargetResult> targets;
            // Makes the row of one planned target. Say the delivery is unknown from before and
            // workflow A is new, without resendUnknown: the delivery keeps its unknown row and is
            // not called, while A gets a new id and waits. Matched rows are erased from the old
            // list, so what remains there is outside this plan.
            const auto plan1 = [&](const std::optional<QUuid>& workflow, const QString& name) {
                const QString key = keyOf(workflow);
                const auto earlier = std::find_if(unknown.begin(), unknown.end(),
                                                  [&workflow](const TargetResult& t) { return t.workflow == workflow; });
                if (earlier == unknown.end()) {
                    // A new send: a new delivery id.
                    deliveryIds_.insert(key, SendPayload::newDeliveryId());
                    mayHaveArrived_.remove(key);
                    targets.append({workflow, name, TargetResult::Status::waiting, {}});
                    return;
                }
                // It may have gone out before: called again only when asked to, and under its
                // earlier id, so that a server that took it drops the repeat.
                targets.append(resendUnknown ? TargetResult{workflow, name, TargetResult::Status::waiting, {}} : *earlier);
                unknown.erase(earlier);
            };
            // The order of the rows is the order of the calls: the delivery first, then the
            // workflows.
            if (plan.deliveryBody) plan1(std::nullopt, QStringLiteral("Slack DM"));
            for (const SendWorkflow& w : plan.workflows) plan1(w.id, w.name);
            // Unknown rows that this plan does not cover go to the end, where callTargets() passes
            // over them.
            targetResults_ = targets + unknown;
            // The plan is moved only now, since the lines above still read it.
            plan_ = std::move(plan);
            keepRecord();
            publish();
        }
        auto calls = callTargets(cancel);
        co_await std::move(calls);
        if (alive) finishRoad(cancel.isCancelled());
    } catch (const CancelledError&) {
        if (alive) finishRoad(true);
    } catch (const std::exception& e) {
        if (!alive) co_return;
        // Once cancelled, any other error that comes up on the way counts as the cancel and not as
        // a failure.
        if (cancel.isCancelled()) {
            finishRoad(true);
            co_return;
        }
        const QString text = Error::describe(e);
        DebugLog::shared().record(QStringLiteral("보내기 실패: ") + text);
        // Errors of single targets are settled in callTargets(), so what arrives here comes mostly
        // from the preparation.
        setState(State::makeFailed(text));
    }
}

// Calls every target that has not gone out yet, one at a time, each to its own outcome: a
// failed target leaves the others to be called.
QCoro::Task<void> SendModel::callTargets(CancelToken cancel) {
    const LifetimeGuard alive(this);
    // plan_ must be set by now. The copies hold the bodies and the client in the coroutine, so a
    // call in flight can still use them if the model is destroyed.
    const SendPlan plan = *plan_;
    const SendClient client = client_;
    for (qsizetype i = 0; i < targetResults_.size(); ++i) {
        if (targetResults_[i].status != TargetResult::Status::waiting) continue;
        if (cancel.isCancelled()) break;
        const TargetResult target = targetResults_[i];
        const QString key = keyOf(target.workflow);
        const QString deliveryId = deliveryIds_.value(key);
        // On record before the request leaves: a crash from here on reads as unknown.
        setTarget(i, TargetResult::Status::sending);
        try {
            if (!target.workflow) {
                auto call = client.deliver(SendPayload::stamped(*plan.deliveryBody, deliveryId), cancel);
                const SendClient::Ack ack = co_await std::move(call);
                if (!alive) co_return;
                recipientResults_.clear();
                // Each planned recipient gets a row, and one the reply does not name counts as not
                // delivered. With three planned and a reply naming two, ok and not ok, the rows
                // read true, false, false. The addresses are compared exactly, case included.
                for (const Recipient& r : plan.recipients) {
                    const auto it = std::find_if(ack.recipients.cbegin(), ack.recipients.cend(),
                                                 [&r](const SendClient::Ack::RecipientAck& a) { return a.email == r.second; });
                    recipientResults_.append({r.first, r.second, it != ack.recipients.cend() && it->ok});
                }
                setTarget(i, TargetResult::Status::sent, ack.message.value_or(defaultOutcome()));
                DebugLog::shared().record(plan.deliveryLog);
            } else {
                auto call = client.callWorkflow(plan.workflowUrls.value(*target.workflow),
                                                SendPayload::stamped(plan.workflowBody, deliveryId), cancel);
                const SendClient::Ack ack = co_await std::move(call);
                if (!alive) co_return;
                setTarget(i, TargetResult::Status::sent,
                          ack.message.value_or(QStringLiteral("[") + target.name + QStringLiteral("] 전달됨")));
                DebugLog::shared().record(QStringLiteral("보내기: 워크플로 [") + target.name + QStringLiteral("] 전달"));
            }
        } catch (const CancelledError&) {
            // The row is left at sending; the sweep after the loop settles it.
            if (!alive) co_return;
        } catch (const std::exception& e) {
            if (!alive) co_return;
            if (!cancel.isCancelled()) {
                const QString text = Error::describe(e);
                // If the first try timed out and the retry finds nothing listening, the row still
                // ends as unknown, because the first request may have arrived.
                if (SendClient::mayHaveArrived(e) || mayHaveArrived_.contains(key)) {
                    // No answer is no proof that nothing arrived (nor is a later try's failure).
                    mayHaveArrived_.insert(key);
                    DebugLog::shared().record(QStringLiteral("보내기: ") + target.name +
                                              QStringLiteral(" 전송 여부 확인 안 됨: ") + text);
                    setTarget(i, TargetResult::Status::unknown, text);
                } else {
                    DebugLog::shared().record(QStringLiteral("보내기 실패: ") + text);
                    setTarget(i, TargetResult::Status::failed, text);
                }
            }
        }
    }
    if (!alive || !cancel.isCancelled()) co_return;
    for (TargetResult& t : targetResults_) {
        // A request already out is not called back by the cancel.
        if (t.status == TargetResult::Status::sending) mayHaveArrived_.insert(keyOf(t.workflow));
        // Settled rows keep their outcome. Cancelling with rows of sent, sending and waiting gives
        // sent, unknown and cancelled; a waiting row whose earlier try may have arrived becomes
        // unknown instead.
        if (t.status != TargetResult::Status::waiting && t.status != TargetResult::Status::sending) continue;
        t.status = mayHaveArrived_.contains(keyOf(t.workflow)) ? TargetResult::Status::unknown
                                                               : TargetResult::Status::cancelled;
    }
    keepRecord();
    publish();
}

// Picks one state for the whole road, in a fixed order: a cancel comes before a failure, a failure
// before an unknown outcome, and sent is left for when none of these apply. Rows of sent, unknown
// and failed therefore show the failure's text.
void SendModel::finishRoad(bool cancelled) {
    const bool anySent = std::any_of(targetResults_.cbegin(), targetResults_.cend(),
                                     [](const TargetResult& t) { return t.isDone(); });
    const auto unknown = std::find_if(targetResults_.cbegin(), targetResults_.cend(),
                                      [](const TargetResult& t) { return t.status == TargetResult::Status::unknown; });
    if (cancelled && !anySent && unknown == targetResults_.cend()) {
        // Nothing went out: as if no send had been made.
        targetResults_.clear();
        plan_.reset();
        keepRecord();
        setState(State::makeIdle());
        return;
    }
    // Something went out or may have, so the rows and plan_ stay for a retry.
    if (cancelled) {
        setState(State::makeFailed(cancelledText()));
        return;
    }
    QStringList outcome;
    for (const TargetResult& t : targetResults_) {
        if (t.status == TargetResult::Status::failed) {
            setState(State::makeFailed(t.text));
            return;
        }
        outcome << t.text;
    }
    // Not sent while anything may or may not have gone out: the record stays kept.
    if (unknown != targetResults_.cend()) {
        setState(State::makeFailed(unknown->name + QStringLiteral(": ") + unknownText()));
        return;
    }
    // The texts are joined in row order, such as "A · B" for two targets.
    setState(State::makeSent(outcome.join(QStringLiteral(" · "))));
}

// replacedCuts_ holds the cuts the Drive file was last brought in line with, and is empty while
// this model has not replaced it. A first send with one cut uploads a trimmed copy, a second with
// the same cut returns at once, and one after the cut was undone uploads the whole recording.
QCoro::Task<void> SendModel::replaceDriveAudioIfNeeded(CancelToken cancel) {
    SessionModel* session = session_;
    if (!session || !session->driveAudioFileId()) co_return;
    const QList<TimeRange> cuts = session->cutRanges();
    if (replacedCuts_ == cuts) co_return;
    // The Drive file still holds the whole recording: nothing to bring in line.
    if (cuts.isEmpty() && !replacedCuts_) co_return;
    const LifetimeGuard alive(this);
    const QString fileId = *session->driveAudioFileId();

    if (cuts.isEmpty()) {
        // Every deleted line came back after a trimmed upload: the Drive file gets the whole
        // recording again, so that the link and the unshifted times agree.
        const DriveReplace replace = deps_.replaceDriveContent;
        auto upload = replace(fileId, session->audioURL(), cancel);
        co_await std::move(upload);
        cancel.throwIfCancelled();
        if (!alive) co_return;
        // Noted only after the upload has succeeded, so a failed or cancelled one is tried again
        // by the next new send.
        replacedCuts_ = cuts;
        DebugLog::shared().record(QStringLiteral("보내기: Drive 음성을 원본으로 되돌림"));
        co_return;
    }

    // The trimmer takes the ranges that stay, so the cuts are turned round first.
    const QList<TimeRange> keeping = TranscriptEdit::keptRanges(session->duration(), cuts);
    // With the clock at 1000 the file is send-1000.m4a in the session's directory; the original
    // recording is not written to.
    const QString target = session->sessionDirectory() + QStringLiteral("/send-") +
                           QString::number(deps_.nowSeconds()) + QStringLiteral(".m4a");
    const Trim trim = deps_.trim;
    auto export_ = trim(session->audioURL(), keeping, target, cancel);
    co_await std::move(export_);
    cancel.throwIfCancelled();
    if (!alive) co_return;
    const DriveReplace replace = deps_.replaceDriveContent;
    auto upload = replace(fileId, target, cancel);
    co_await std::move(upload);
    cancel.throwIfCancelled();
    if (!alive) co_return;
    // The trimmed copy serves only as the source of the upload, so it must stay until that has
    // ended.
    QFile::remove(target);
    replacedCuts_ = cuts;
    DebugLog::shared().record(QStringLiteral("보내기: Drive 음성을 정리본으로 교체 (%1구간 제외)").arg(cuts.size()));
}

} // namespace vt
