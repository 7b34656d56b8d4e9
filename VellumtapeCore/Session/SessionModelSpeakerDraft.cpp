// The speaker-name draft of a session: when it may be asked for, what is sent, its
// phases, and what a ready draft still offers.
#include "Session/SessionModel.h"

#include "Config/Preferences.h"
#include "Logging/DebugLog.h"
#include "Session/SpeakerDraftParser.h"
#include "Session/SpeakerDraftPrompt.h"
#include "Support/TextUnicode.h"
#include "Support/LifetimeGuard.h"

#include <QPointer>

#include <algorithm>

namespace vt {

// Also the way in for a finished request: the callback of requestSpeakerDraft() ends here, so a
// real draft and a canned one are published by the same path.
void SessionModel::setDraftPhase(const SpeakerDraftPhase& value) {
    draftPhase_ = value;
    publish();
}

// The count is over speakerIds_, which includes the speakers of deleted lines, so deleting one
// speaker's lines does not turn this off. A practice session never asks.
bool SessionModel::canRequestSpeakerDraft() const {
    return !isSample_ && speakerIds_.size() >= 2 && !utterances_.isEmpty();
}

// The cancel has to reach the running job, because runDraft tests its token before it reports. A
// late answer is then dropped and cannot replace the idle phase set here. Once idle, a new request
// may start at once.
void SessionModel::clearSpeakerDraft() {
    if (draftTask_) {
        draftTask_->cancel();
        draftTask_.reset();
    }
    draftPhase_ = SpeakerDraftPhase::makeIdle();
    publish();
}

// Turns a failure into the text the failed phase shows. A `failed` error carries its own reason
// and is shown as it is. A server error leaves the switch and, like any unknown exception, gets
// the general sentence with the described error in brackets.
QString SessionModel::message(const std::exception& error) {
    if (const auto* e = dynamic_cast<const TranscriptionError*>(&error)) {
        switch (e->code()) {
        case TranscriptionErrorCode::failed: return e->reason();
        case TranscriptionErrorCode::unreachable: return QStringLiteral("사내망(VPN) 안에서만 됩니다.");
        case TranscriptionErrorCode::noAnswer: return QStringLiteral("서버가 제시간에 응답하지 않았습니다. 다시 시도해 주세요.");
        case TranscriptionErrorCode::notFound: return QStringLiteral("초안 작업을 찾지 못했습니다. 다시 시도해 주세요.");
        case TranscriptionErrorCode::timedOut: return QStringLiteral("초안이 시간 안에 오지 않았습니다.");
        case TranscriptionErrorCode::serverError: break;
        }
    }
    if (dynamic_cast<const CancelledError*>(&error)) return QStringLiteral("취소했습니다.");
    return QStringLiteral("초안을 받지 못했습니다. (") + Error::describe(error) + QStringLiteral(")");
}

namespace {

// Everything the job needs, copied out of the model before it starts, so edits made while it waits
// do not change what was asked.
struct DraftRequest {
    QString transcript;
    QStringList labels;
    QHash<QString, QString> fixed;
    QStringList attendees;
    QStringList keywords;
    QHash<QString, QString> labelToId;
    int speakerCount = 0;
};

// `alive`: the model's guard, asked after the waits.
QCoro::Task<void> runDraft(const LifetimeGuard alive, SpeakerDraftClient client, DraftRequest request,
                           CancelToken cancel, std::function<void(SpeakerDraftPhase)> finish) {
    // The outcome is gathered in locals and reported after the try block, so one test of
    // cancellation and lifetime covers success and failure alike.
    std::optional<SpeakerDraft> draft;
    QString failure;
    QString logged;
    try {
        const QString draftId = co_await client.request(request.transcript, request.labels, request.fixed,
                                                        request.attendees, request.keywords,
                                                        SpeakerDraftPrompt::defaultInstructions(), cancel);
        cancel.throwIfCancelled();
        const QJsonObject object = co_await client.poll(draftId, cancel);
        draft = SpeakerDraftParser::sanitize(object, request.labelToId);
    } catch (const std::exception& e) {
        failure = SessionModel::message(e);
        logged = Error::describe(e);
    }
    // A cancelled job reports nothing, not even a failure, since whoever cancelled it has already
    // set the phase. `finish` leads back to the model and must not be called once that is gone.
    if (cancel.isCancelled() || !alive) co_return;
    if (draft) {
        DebugLog::shared().record(QStringLiteral("화자 초안: %1명 중 %2명 추정").arg(request.speakerCount).arg(draft->namedCount()));
        finish(SpeakerDraftPhase::makeReady(std::move(*draft)));
    } else {
        DebugLog::shared().record(QStringLiteral("화자 초안 실패: ") + logged);
        finish(SpeakerDraftPhase::makeFailed(failure));
    }
}

} // namespace

void SessionModel::requestSpeakerDraft() {
    const bool enabled = services_.speakerDraftEnabled ? services_.speakerDraftEnabled() : SpeakerDraftSettings::isEnabled(Preferences::shared());
    if (!enabled || !canRequestSpeakerDraft()) return;
    // One job at a time. From ready or failed a new request is allowed and replaces the old
    // result.
    if (draftPhase_.is(SpeakerDraftPhase::running)) return;

    DraftRequest request;
    const QHash<QString, QString> labels = SpeakerDraftPrompt::labels(speakerIds_);
    // Deleted lines are left out of the text, yet the loop below still lists the labels of all
    // speakers, those with only deleted lines included.
    request.transcript = SpeakerDraftPrompt::trimmed(
        SpeakerDraftPrompt::transcriptText(keptUtterances(), [&labels](const QString& id) { return labels.value(id, id); }),
        draftTranscriptLimit);
    for (const QString& id : speakerIds_) {
        request.labels.append(labels.value(id));
        request.labelToId.insert(labels.value(id), id);
        const QString name = speakerNames_.value(id);
        // Names the user has already given go along under their label; a speaker without one has
        // no entry in `fixed`.
        if (!name.isEmpty()) request.fixed.insert(labels.value(id), name);
    }
    request.attendees = attendees_;
    request.keywords = keywords_;
    request.speakerCount = int(speakerIds_.size());

    // Running is set before the job starts because a QCoro task runs at once up to its first wait.
    // Set later, it could overwrite an early result. A slot on `changed` that asks again is
    // stopped by the test above.
    draftPhase_ = SpeakerDraftPhase::makeRunning();
    publish();
    record(UsageEventKind::speakerDraftRequested, {{QStringLiteral("speakers"), QString::number(speakerIds_.size())}});

    draftTask_.emplace();
    const SpeakerDraftClient client = services_.draftClient ? services_.draftClient() : SpeakerDraftClient();
    const LifetimeGuard alive(this);
    // The returned task is dropped on purpose; the coroutine keeps itself alive until it ends.
    runDraft(alive, client, std::move(request), draftTask_->token(), [this, alive](SpeakerDraftPhase phase) {
        if (alive) setDraftPhase(phase);
    });
}

// The speakers a ready draft can still name, in order of first appearance. A name the user gave
// wins over the proposal, and the list is empty in any phase but ready.
QStringList SessionModel::applicableDraftSpeakers() const {
    const SpeakerDraft* draft = draftPhase_.readyDraft();
    if (!draft) return {};
    QStringList out;
    for (const QString& id : speakerIds_)
        if (draft->name(id) && !hasName(id)) out.append(id);
    return out;
}

QList<Utterance> SessionModel::representativeUtterances(const QString& speakerId, int limit) const {
    QList<Utterance> lines;
    for (const Utterance& u : utterances_)
        if (u.speakerId == speakerId && !excluded_.contains(u.id)) lines.append(u);
    if (lines.isEmpty() || limit >= lines.size()) return lines;
    QList<qsizetype> order(lines.size());
    QList<int> length(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        order[i] = i;
        length[i] = TextUnicode::graphemeCount(lines[i].text);
    }
    // The stable sort lets the earlier of two equally long lines win.
    std::stable_sort(order.begin(), order.end(), [&length](qsizetype a, qsizetype b) { return length[a] > length[b]; });
    QList<qsizetype> picked{0};
    for (qsizetype i : order) {
        if (picked.size() >= std::max(limit, 1)) break;
        if (!picked.contains(i)) picked.append(i);
    }
    std::sort(picked.begin(), picked.end()); // transcript order is time order within a speaker
    QList<Utterance> out;
    for (qsizetype i : picked) out.append(lines[i]);
    // Lines may be out of time order in the transcript, so the result is sorted by start; equal
    // starts keep the transcript order set just above.
    std::stable_sort(out.begin(), out.end(), [](const Utterance& a, const Utterance& b) { return a.start < b.start; });
    return out;
}

void SessionModel::applyAllDraft() {
    const QStringList ids = applicableDraftSpeakers();
    if (ids.isEmpty()) return;
    const SpeakerDraft draft = draftPhase_.draft;
    // Each id was found to have a name in the draft, so the optional is filled. One publish after
    // the loop covers all the names and the coach flag.
    for (const QString& id : ids) speakerNames_.insert(id, *draft.name(id));
    if (isSample_) coach_.renamed = true;
    publish();
    noteDraftApplied(int(ids.size()), QStringLiteral("all"));
}

void SessionModel::noteDraftApplied(int count, const QString& scope) {
    record(UsageEventKind::speakerDraftApplied,
           {{QStringLiteral("applied"), QString::number(count)}, {QStringLiteral("scope"), scope}});
}

} // namespace vt
