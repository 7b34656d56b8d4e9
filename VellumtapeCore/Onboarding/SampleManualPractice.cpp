/*
 * Plays the part of the recorder for a manual-recording model by answering its request signals
 * with timers. A start request waits, switches the transcript to live and starts the tick timer,
 * whose ticks move the meter and release the scripted lines by the model's elapsed time. A stop
 * request halts the ticks at once and hands over after a delay. The model can be destroyed during
 * these waits, so the code that resumes checks its weak pointer first.
 */
#include "VellumtapeCore/Onboarding/SampleManualPractice.h"

#include "VellumtapeCore/Session/SampleCoach.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "VellumtapeCore/Support/ShotMode.h"

#include <qcorotimer.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace vt {

const QStringList& SampleManualPractice::scriptedLines() {
    static const QStringList lines{
        QStringLiteral("자, 그럼 수동 녹음 쪽부터 얘기해 볼까요."),
        QStringLiteral("상시 녹음 끄는 옵션은 온보딩에서 고르게 하는 걸로 정리됐고요."),
        QStringLiteral("실시간 받아쓰기는 창 하나에서 요약이랑 같이 보이면 될 것 같아요."),
        QStringLiteral("요약은 버튼을 눌렀을 때만 만드는 걸로 하죠."),
        QStringLiteral("네, 그리고 정지하면 바로 범위 선택 창으로 넘어가서 화자분리까지 하고요."),
        QStringLiteral("일시정지 구간은 파일에 공백 없이 이어 붙이기로 했습니다."),
    };
    return lines;
}

QString SampleManualPractice::summaryAnswer() {
    return QStringLiteral("**녹음 방식 선택**\n상시 녹음을 끄는 옵션은 온보딩에서 고르게 한다. 수동만 쓰는 사람은 드래그 실습을 "
                          "건너뛴다.\n\n**실시간 받아쓰기 창 (논의 중)**\n받아쓰기와 중간 요약을 한 창에 같이 보여 준다.");
}

QString SampleManualPractice::otherAnswer() {
    return QStringLiteral("온보딩에서 녹음 방식을 고르게 하기로 했습니다 [00:03]. 수동만 쓰는 사람은 드래그 실습을 건너뜁니다 [00:06].");
}

// A plain substring test: "요약해줘" gets the summary, and so does a longer question that merely
// mentions the word.
QString SampleManualPractice::answerTo(const QString& question) {
    return question.contains(QStringLiteral("요약")) ? summaryAnswer() : otherAnswer();
}

QString SampleManualPractice::coach(ManualRecordModel::Phase phase) {
    using Phase = ManualRecordModel::Phase;
    QString phrase;
    switch (phase) {
    case Phase::idle:
    case Phase::starting:
        phrase = QStringLiteral(" · 실제 녹음은 하지 않습니다. 참석자·키워드를 적어 두면 받아쓰기와 회의록에 반영됩니다 — [녹음 시작]을 누르세요");
        break;
    case Phase::recording:
        phrase = QStringLiteral(" · 받아쓰기가 흐릅니다. 오른쪽 채팅에서 Ctrl+R(요약해줘)이나 질문을 해보세요 — 회의가 끝나면 [녹음 중지]");
        break;
    case Phase::paused:
        phrase = QStringLiteral(" · 멈춘 동안은 결과에 안 들어갑니다. [녹음 재시작]으로 이어가거나 [회의록 만들기]로 범위 선택 창으로");
        break;
    case Phase::stopping:
    case Phase::stopped:
        phrase = QStringLiteral(" · 범위 선택 창이 떴습니다. 이 창은 받아쓰기·채팅을 든 채 남으니 txt로 저장할 수 있습니다");
        break;
    }
    return SampleCoach::modeName() + phrase;
}

SampleManualPractice::SampleManualPractice(ManualRecordModel* model) : QObject(model), model_(model) {
    // The practice keeps the user's recent names as they are.
    model->setKeepsRecentNames(false);
    model->setAttendees(initialAttendees());
    model->setKeywords(initialKeywords());
    applyCoach();
    phaseSubscription_ = connect(model, &ManualRecordModel::changed, this, &SampleManualPractice::applyCoach);

    connect(model, &ManualRecordModel::startRequested, this, &SampleManualPractice::fakeStart);
    // The model, not the practice, is the context here and for the timer, and neither lambda
    // captures the practice. A pending answer therefore still arrives if the practice has gone,
    // and is dropped if the model has. The answer is chosen when the question is asked, not when
    // the delay ends.
    connect(model, &ManualRecordModel::questionAsked, model, [model](const QString& question) {
        QTimer::singleShot(answerDelayMs, model, [model, answer = answerTo(question)] { model->answer(answer); });
    });
    // As the real recording does, a pause ends the transcript until the recording resumes.
    connect(model, &ManualRecordModel::pauseChanged, this, [this](bool paused) {
        if (model_) model_->setLiveStatus(paused ? LiveTranscriberStatus::stopped() : LiveTranscriberStatus::live());
    });
    connect(model, &ManualRecordModel::stopRequested, this, [this] {
        if (timer_) timer_->stop();
        // Nothing is transcribed any more.
        if (model_) model_->setLiveStatus(LiveTranscriberStatus::stopped());
        // The hand-over is not tied to the window: the practice leaves the model, which goes
        // with it, until it has handed over, and then goes back to it (or goes too).
        setParent(nullptr);
        // With the window closed 300 ms after the stop, model_ is null when this fires at 800 ms:
        // markStopped is skipped, minutesRequested is still emitted, and the practice deletes
        // itself. The pointer is tested again after the signal because a receiver may close the
        // window. deleteLater is used since the object's own lambda is still running.
        QTimer::singleShot(stopDelayMs, this, [this] {
            if (model_) model_->markStopped();
            emit minutesRequested();
            if (model_) setParent(model_);
            else deleteLater();
        });
    });
}

// The timer is a child object, deleted only later in the QObject destructor, so end() can still
// use it here.
SampleManualPractice::~SampleManualPractice() { end(); }

QCoro::Task<void> SampleManualPractice::fakeStart() {
    const LifetimeGuard alive(this);
    // A copy kept in the coroutine's own frame: after the wait the practice may be gone, and its
    // member could not be read to report the failure.
    const QPointer<ManualRecordModel> model = model_;
    co_await QCoro::sleepFor(std::chrono::milliseconds(startDelayMs));
    // The guard must be tested first, since model_ belongs to an object that may no longer exist.
    // If only the practice went, the model is told that its start failed instead of being left
    // waiting.
    if (!alive || !model_) {
        if (model) model->startFailed(QStringLiteral("practice closed"));
        co_return;
    }
    model_->setLiveStatus(LiveTranscriberStatus::live());
    // A later start reuses the timer, which keeps its connection single. counter_ is not reset
    // either, so the script continues with the next unshown line.
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setInterval(tickIntervalMs);
        connect(timer_, &QTimer::timeout, this, [this] {
            std::uniform_real_distribution<float> level(0.05f, 0.9f);
            tick(level(random_));
        });
    }
    timer_->start();
    model_->recordingStarted();
}

void SampleManualPractice::tick(float level) {
    if (!model_ || model_->phase() != ManualRecordModel::Phase::recording) return;
    model_->applyMicLevel(level);
    // Elapsed time is cut into slots of 0.4 s, eight to a cycle of 3.2 s. At 1.7 s, 4.25 becomes
    // slot 4 and shows the first 12 characters of the line as a partial; at 3.3 s, 8.25 becomes 8,
    // wraps to slot 0 and commits that same line. The timer's interval matches the slot length, so
    // changing one without the other would skip or repeat slots.
    const int k = int(model_->elapsed() * 2.5) % 8;
    const QStringList& lines = scriptedLines();
    // The level was applied above, so the meter keeps moving after the script has run out.
    if (counter_ >= lines.size()) return;
    if (k == 4 && model_->isActive()) model_->setPartial(lines[counter_].left(partialLength));
    if (k == 0) commitNextLine();
}

// Unlike tick, this does not look at the phase, so a direct call commits a line even while the
// model is paused.
bool SampleManualPractice::commitNextLine() {
    if (!model_ || counter_ >= scriptedLines().size()) return false;
    model_->appendCommitted(scriptedLines().at(counter_++));
    return true;
}

void SampleManualPractice::applyCoach() {
    if (!model_) return;
    const std::optional<QString> text = ShotMode::isOn() ? std::nullopt : std::optional<QString>(coach(model_->phase()));
    // Writing only on a difference matters because this runs on the model's changed signal: a
    // change caused by the write itself finds equal text and goes no further.
    if (model_->coachText() != text) model_->setCoachText(text);
}

// May run twice, by an explicit call and again from the destructor; stopping a stopped timer and
// dropping a dropped connection do nothing.
void SampleManualPractice::end() {
    if (timer_) timer_->stop();
    disconnect(phaseSubscription_);
}

} // namespace vt
