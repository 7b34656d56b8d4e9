#pragma once

#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <optional>
#include <random>

namespace vt {

// The practice of the manual recording: fakes the start, stop and question hooks of a real
// model so that nothing is recorded and no service is reached. Once started, random levels
// move the meter and six scripted lines flow into the live transcript; questions get one
// of two canned answers; the coach text follows the phase. Stopping hands over by
// `minutesRequested` 0.8 s later. The practice writes no preferences.
class SampleManualPractice : public QObject {
    Q_OBJECT
public:
    static constexpr int startDelayMs = 600;
    static constexpr int tickIntervalMs = 400;
    static constexpr int answerDelayMs = 1200;
    static constexpr int stopDelayMs = 800;
    static constexpr int partialLength = 12;

    static const QStringList& scriptedLines();
    static QStringList initialAttendees() { return {QStringLiteral("정가온")}; }
    static QStringList initialKeywords() { return {QStringLiteral("vellumtape"), QStringLiteral("수동 녹음")}; }
    static QString summaryAnswer();
    static QString otherAnswer();
    // The canned answer to a question: the summary when it asks for one.
    static QString answerTo(const QString& question);
    // The coach banner's text for a phase.
    static QString coach(ManualRecordModel::Phase phase);

    // Installs the hooks on `model` (which outlives nothing here: the practice is its child,
    // but for a stop's hand-over, which it waits out on its own, the window closed or not).
    explicit SampleManualPractice(ManualRecordModel* model);
    ~SampleManualPractice() override;

    int counter() const { return counter_; }
    bool timerRunning() const { return timer_ && timer_->isActive(); }
    // One tick of the practice, with the meter level it shows (also for tests).
    void tick(float level);
    // Commits the next unshown scripted line; false once all were shown.
    bool commitNextLine();
    // Stops the timer and the coach's subscription (the window closed).
    void end();

signals:
    // A stop was handed over: the practice's minutes come next (told even when the window
    // closed meanwhile).
    void minutesRequested();

private:
    QCoro::Task<void> fakeStart();
    void applyCoach();

    QPointer<ManualRecordModel> model_;
    QTimer* timer_ = nullptr;
    int counter_ = 0;
    QMetaObject::Connection phaseSubscription_;
    std::mt19937 random_{std::random_device{}()};
};

} // namespace vt
