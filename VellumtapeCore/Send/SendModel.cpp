#include "Send/SendModel.h"

#include "Accounts/GoogleAuth.h"
#include "Audio/AudioError.h"
#include "Drive/DriveClient.h"
#include "Logging/DebugLog.h"
#include "Send/SendPayload.h"
#include "Session/AudioTrimmer.h"
#include "Session/SessionModel.h"
#include "Support/AppNotifications.h"
#include "Support/KoreanParticle.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace vt {
namespace {

QString describe(const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    return error ? error->message() : QString::fromUtf8(e.what());
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

template <typename T>
bool removeById(QList<T>& items, const QUuid& id) {
    return items.removeIf([&id](const T& item) { return item.id == id; }) > 0;
}

QCoro::Task<void> replaceOnDrive(QString fileId, QString path, CancelToken cancel) {
    DriveClient drive(GoogleAuth::shared());
    auto task = drive.replaceContent(std::move(fileId), std::move(path), std::move(cancel));
    co_await std::move(task);
}

QCoro::Task<void> trimWith(const AudioMedia* media, QString source, QList<TimeRange> keeping, QString destination,
                           CancelToken cancel) {
    if (!media) throw AudioError(AudioErrorCode::trimFailed);
    auto task = AudioTrimmer::exportAudio(*media, std::move(source), std::move(keeping), std::move(destination),
                                          std::move(cancel));
    co_await std::move(task);
}

} // namespace

SendModel::SendModel(SessionModel* session, bool isSample, SendTargetStore store, Dependencies dependencies,
                     QObject* parent)
    : QObject(parent), store_(std::move(store)), session_(session), hasSession_(session != nullptr),
      deps_(std::move(dependencies)), isSample_(isSample) {
    if (deps_.client) {
        client_ = *deps_.client;
    } else {
        SendClient::Options options;
        options.workflowAllowed = store_.workflowRule();
        client_ = SendClient(options);
    }
    if (!deps_.email) deps_.email = [] { return GoogleAuth::shared().email(); };
    if (!deps_.replaceDriveContent) {
        deps_.replaceDriveContent = [](QString fileId, QString path, CancelToken cancel) {
            return replaceOnDrive(std::move(fileId), std::move(path), std::move(cancel));
        };
    }
    if (!deps_.trim) {
        const AudioMedia* media = deps_.media;
        deps_.trim = [media](QString source, QList<TimeRange> keeping, QString destination, CancelToken cancel) {
            return trimWith(media, std::move(source), std::move(keeping), std::move(destination), std::move(cancel));
        };
    }
    if (!deps_.nowSeconds) deps_.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };

    if (isSample_) {
        prompts_ = SendTargetStore::defaultPrompts();
        return;
    }
    prompts_ = store_.prompts();
    workflows_ = store_.workflows();
    checked_ = store_.checked();
    attendeeChecked_ = store_.attendeeChecked();
    loadSelfEmail();
    observer_ = connect(&AppNotifications::shared(), &AppNotifications::sendTargetsChanged, this,
                        [this](const QObject* poster) {
                            if (poster == this) return;
                            // Another model's change: read the lists again once this call is over.
                            QMetaObject::invokeMethod(this, &SendModel::reload, Qt::QueuedConnection);
                        });
}

SendModel::~SendModel() {
    disconnect(observer_);
    if (task_) task_->cancel();
}

void SendModel::loadSelfEmail() {
    QPointer<SendModel> self(this);
    EmailSource source = deps_.email;
    [](QPointer<SendModel> self, EmailSource source) -> QCoro::Task<void> {
        std::optional<QString> email;
        try {
            auto task = source();
            email = co_await std::move(task);
        } catch (const std::exception&) {
            co_return;
        }
        if (self) self->setSelfEmail(email);
    }(self, std::move(source));
}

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
    for (const Recipient& r : session_->recipients())
        if (selfEmail_.isEmpty() || r.second.toLower() != selfEmail_) out.append(r);
    return out;
}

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
    return session_->utterances().isEmpty() || session_->keptCount() > 0;
}

// --- ticks and lists ----------------------------------------------------------------------

void SendModel::toggle(const SendTargetKey& key) {
    if (key.kind() == SendTargetKey::Kind::workflow) {
        for (const SendWorkflow& w : workflows_)
            if (w.id == key.id() && !isWorkflowAllowed(w.url)) return;
    }
    if (!checked_.remove(key)) checked_.insert(key);
    if (!isSample_) store_.saveChecked(checked_);
    publish();
}

void SendModel::toggleAttendee(const SendTargetKey& key) {
    if (!attendeeChecked_.remove(key)) attendeeChecked_.insert(key);
    if (!isSample_) store_.saveAttendeeChecked(attendeeChecked_);
    publish();
}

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

void SendModel::updateWorkflow(const QUuid& id, const QString& name, const QString& url) {
    const auto it = std::find_if(workflows_.begin(), workflows_.end(), [&id](const SendWorkflow& w) { return w.id == id; });
    if (it == workflows_.end()) return;
    it->name = name;
    it->url = url;
    store_.save(workflows_);
    publish();
    postTargetsChanged();
}

void SendModel::addWorkflow(const QString& name, const QString& url) {
    const QUuid id = QUuid::createUuid();
    workflows_.append(SendWorkflow{id, name, url});
    store_.save(workflows_);
    publish();
    toggle(SendTargetKey::workflow(id));
    postTargetsChanged();
}

void SendModel::setPrompts(QList<SendPrompt> prompts) {
    prompts_ = std::move(prompts);
    publish();
}

void SendModel::postTargetsChanged() { emit AppNotifications::shared().sendTargetsChanged(this); }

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
    if (!state_.is(State::sending)) emit sendFinished();
}

void SendModel::send(bool skipAttendees) {
    if (!canSend()) return;
    skipAttendeesOnce_ = skipAttendees;
    start(false);
}

bool SendModel::canRetry() const {
    if (!state_.is(State::failed) || isSample_ || !session_) return false;
    return session_->phase().is(SessionModel::Phase::ready);
}

void SendModel::retryFailed() {
    if (!canRetry()) return;
    start(plan_.has_value());
}

void SendModel::start(bool retrying) {
    setState(State::makeSending());
    task_.emplace();
    run(task_->token(), retrying);
}

void SendModel::cancel() {
    if (task_) task_->cancel();
}

void SendModel::setTarget(qsizetype index, TargetResult::Status status, QString text) {
    targetResults_[index].status = status;
    targetResults_[index].text = std::move(text);
    publish();
}

QCoro::Task<void> SendModel::run(CancelToken cancel, bool retrying) {
    QPointer<SendModel> self(this);
    try {
        if (retrying) {
            for (TargetResult& t : targetResults_)
                if (!t.isDone()) t = TargetResult{t.workflow, t.name, TargetResult::Status::waiting, {}};
            publish();
        } else {
            plan_.reset();
            targetResults_.clear();
            publish();
            auto drive = replaceDriveAudioIfNeeded(cancel);
            co_await std::move(drive);
            cancel.throwIfCancelled();
            if (!self) co_return;

            EmailSource emailSource = deps_.email;
            auto emailTask = emailSource();
            const std::optional<QString> email = co_await std::move(emailTask);
            cancel.throwIfCancelled();
            if (!self) co_return;
            SessionModel* session = session_;
            if (!session) co_return;
            // The user's own address is settled before the recipients are read, so that a late
            // first load can never let the user's own DM through as an attendee.
            setSelfEmail(email);

            Plan plan;
            plan.workflowBody =
                SendPayload::workflowBody(session->sendPayload(email.value_or(QString())), session->attendeeEmails());
            recipientResults_.clear();

            SendPayload::Delivery delivery;
            delivery.prompts = prompts_;
            delivery.checked = checked_;
            delivery.attendeeTargets = attendeeTargets();
            if (!skipAttendeesOnce_) delivery.recipients = linkedRecipients();
            delivery.driveFileId = session->driveAudioFileId();
            delivery.durationSeconds = session->duration();
            plan.deliveryBody = SendPayload::deliveryBody(plan.workflowBody, delivery);
            if (plan.deliveryBody) {
                const QJsonObject& body = *plan.deliveryBody;
                if (body.contains(QStringLiteral("recipients"))) plan.recipients = delivery.recipients;
                plan.deliveryLog =
                    QStringLiteral("보내기: DM 접수 (나: txt=%1 m4a=%2 프롬프트 %3, 참석자 %4명: txt=%5 프롬프트 %6)")
                        .arg(flag(checked_.contains(SendTargetKey::txt())), flag(checked_.contains(SendTargetKey::audio())))
                        .arg(body.value(QStringLiteral("prompts")).toArray().size())
                        .arg(plan.recipients.size())
                        .arg(flag(body.value(QStringLiteral("attendee_include_transcript_file")).toBool()))
                        .arg(body.value(QStringLiteral("attendee_prompts")).toArray().size());
                targetResults_.append({std::nullopt, QStringLiteral("Slack DM"), TargetResult::Status::waiting, {}});
            }
            for (const SendWorkflow& w : workflows_) {
                if (!checked_.contains(SendTargetKey::workflow(w.id)) || !isWorkflowAllowed(w.url)) continue;
                plan.workflowUrls.insert(w.id, w.url);
                targetResults_.append({w.id, w.name, TargetResult::Status::waiting, {}});
            }
            plan_ = std::move(plan);
            publish();
        }
        auto calls = callTargets(cancel);
        co_await std::move(calls);
        if (self) finishRoad(cancel.isCancelled());
    } catch (const CancelledError&) {
        if (self) self->finishRoad(true);
    } catch (const std::exception& e) {
        if (!self) co_return;
        if (cancel.isCancelled()) {
            finishRoad(true);
            co_return;
        }
        const QString text = describe(e);
        DebugLog::shared().record(QStringLiteral("보내기 실패: ") + text);
        setState(State::makeFailed(text));
    }
}

// Calls every target that has not gone out yet, one at a time, each to its own outcome: a
// failed target leaves the others to be called.
QCoro::Task<void> SendModel::callTargets(CancelToken cancel) {
    QPointer<SendModel> self(this);
    const Plan plan = *plan_;
    const SendClient client = client_;
    for (qsizetype i = 0; i < targetResults_.size(); ++i) {
        if (targetResults_[i].isDone()) continue;
        if (cancel.isCancelled()) break;
        const TargetResult target = targetResults_[i];
        setTarget(i, TargetResult::Status::sending);
        try {
            if (!target.workflow) {
                auto call = client.deliver(*plan.deliveryBody, cancel);
                const SendClient::Ack ack = co_await std::move(call);
                if (!self) co_return;
                recipientResults_.clear();
                for (const Recipient& r : plan.recipients) {
                    const auto it = std::find_if(ack.recipients.cbegin(), ack.recipients.cend(),
                                                 [&r](const SendClient::Ack::RecipientAck& a) { return a.email == r.second; });
                    recipientResults_.append({r.first, r.second, it != ack.recipients.cend() && it->ok});
                }
                setTarget(i, TargetResult::Status::sent, ack.message.value_or(defaultOutcome()));
                DebugLog::shared().record(plan.deliveryLog);
            } else {
                auto call = client.callWorkflow(plan.workflowUrls.value(*target.workflow), plan.workflowBody, cancel);
                const SendClient::Ack ack = co_await std::move(call);
                if (!self) co_return;
                setTarget(i, TargetResult::Status::sent,
                          ack.message.value_or(QStringLiteral("[") + target.name + QStringLiteral("] 전달됨")));
                DebugLog::shared().record(QStringLiteral("보내기: 워크플로 [") + target.name + QStringLiteral("] 전달"));
            }
        } catch (const CancelledError&) {
            if (!self) co_return;
        } catch (const std::exception& e) {
            if (!self) co_return;
            if (!cancel.isCancelled()) {
                const QString text = describe(e);
                DebugLog::shared().record(QStringLiteral("보내기 실패: ") + text);
                setTarget(i, TargetResult::Status::failed, text);
            }
        }
    }
    if (!self || !cancel.isCancelled()) co_return;
    for (TargetResult& t : targetResults_)
        if (t.status == TargetResult::Status::waiting || t.status == TargetResult::Status::sending)
            t.status = TargetResult::Status::cancelled;
    publish();
}

void SendModel::finishRoad(bool cancelled) {
    const bool anySent = std::any_of(targetResults_.cbegin(), targetResults_.cend(),
                                     [](const TargetResult& t) { return t.isDone(); });
    if (cancelled && !anySent) {
        // Nothing went out: as if no send had been made.
        targetResults_.clear();
        plan_.reset();
        setState(State::makeIdle());
        return;
    }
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
    setState(State::makeSent(outcome.join(QStringLiteral(" · "))));
}

QCoro::Task<void> SendModel::replaceDriveAudioIfNeeded(CancelToken cancel) {
    SessionModel* session = session_;
    if (!session || !session->driveAudioFileId()) co_return;
    const QList<TimeRange> cuts = session->cutRanges();
    if (replacedCuts_ == cuts) co_return;
    // The Drive file still holds the whole recording: nothing to bring in line.
    if (cuts.isEmpty() && !replacedCuts_) co_return;
    QPointer<SendModel> self(this);
    const QString fileId = *session->driveAudioFileId();

    if (cuts.isEmpty()) {
        // Every deleted line came back after a trimmed upload: the Drive file gets the whole
        // recording again, so that the link and the unshifted times agree.
        const DriveReplace replace = deps_.replaceDriveContent;
        auto upload = replace(fileId, session->audioURL(), cancel);
        co_await std::move(upload);
        cancel.throwIfCancelled();
        if (!self) co_return;
        replacedCuts_ = cuts;
        DebugLog::shared().record(QStringLiteral("보내기: Drive 음성을 원본으로 되돌림"));
        co_return;
    }

    const QList<TimeRange> keeping = TranscriptEdit::keptRanges(session->duration(), cuts);
    const QString target = session->sessionDirectory() + QStringLiteral("/send-") +
                           QString::number(deps_.nowSeconds()) + QStringLiteral(".m4a");
    const Trim trim = deps_.trim;
    auto export_ = trim(session->audioURL(), keeping, target, cancel);
    co_await std::move(export_);
    cancel.throwIfCancelled();
    if (!self) co_return;
    const DriveReplace replace = deps_.replaceDriveContent;
    auto upload = replace(fileId, target, cancel);
    co_await std::move(upload);
    cancel.throwIfCancelled();
    if (!self) co_return;
    QFile::remove(target);
    replacedCuts_ = cuts;
    DebugLog::shared().record(QStringLiteral("보내기: Drive 음성을 정리본으로 교체 (%1구간 제외)").arg(cuts.size()));
}

} // namespace vt
