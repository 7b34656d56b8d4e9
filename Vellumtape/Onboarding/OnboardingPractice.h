#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"

#include <QObject>

namespace vt {

// The practice windows as the onboarding and the what's-new tour run them. `ended` tells
// once for each practice opened how it ended: true when the transcript closed, false when
// the user left before it.
class OnboardingPractice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A practice already open is brought forward instead of opening a second.
    virtual void start(RecordingMode mode, bool requireCoach) = 0;
    // The range selection, then the transcript.
    virtual void startRange(bool requireCoach) = 0;
    // Brings the open practice windows forward.
    virtual void focus() = 0;
    // Closes the manual practice window that stays open beside its minutes.
    virtual void closeManual() = 0;

signals:
    void ended(bool done);
};

} // namespace vt
