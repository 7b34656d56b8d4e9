#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "Vellumtape/Onboarding/OnboardingPractice.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace vt {

class PracticeSessions;

// The practice runs of the onboarding and the what's-new tour, chained over the practice
// windows: the range selection over the sample, then the transcript (always-on mode), or
// the practice manual recording first and, once it asks for its minutes, the same two
// while the recording window stays (manual-only mode). Holds the open windows and reports
// by `ended` once how each practice ended: true when the transcript closed, false when the
// user left before it (the range selection closed without a start, the manual practice
// closed before it asked for its minutes).
class PracticeChain : public OnboardingPractice {
    Q_OBJECT
public:
    explicit PracticeChain(std::shared_ptr<PracticeSessions> sessions, QObject* parent = nullptr);
    // Closes nothing gracefully: the windows still open go with the chain.
    ~PracticeChain() override;

    // A practice already open is brought forward instead of opening a second (a manual
    // practice that already led on to the transcript starts over).
    void start(RecordingMode mode, bool requireCoach) override;
    // The range selection, then the transcript; without the sample audio the transcript at once.
    void startRange(bool requireCoach) override;
    // Brings the open practice windows forward; the transcript shakes and shows its coach mark.
    void focus() override;
    // Closes the manual practice window that stays open beside its minutes (the onboarding
    // ended: the real recording window takes its place).
    void closeManual() override;

    QWidget* rangeWindow() const { return range_; }
    QWidget* transcriptWindow() const { return transcript_; }
    QWidget* manualWindow() const { return manual_; }

signals:
    // The manual practice window's settings action.
    void settingsRequested();

private:
    void openTranscript(bool requireCoach);
    // Tells how a practice ended; nothing while the chain itself goes.
    void end(bool done);

    std::shared_ptr<PracticeSessions> sessions_;
    QPointer<QWidget> range_;
    QPointer<QWidget> transcript_;
    QPointer<QWidget> manual_;
    bool manualHandedOver_ = false; // the open manual practice asked for its minutes
    bool closing_ = false;
};

} // namespace vt
