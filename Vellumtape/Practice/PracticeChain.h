#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace vt {

class ManualRecordWindowController;
class PrepareWindowController;
class SessionWindowController;

// The practice runs of the onboarding and the what's-new tour, chained over the practice
// windows: the range selection over the sample, then the viewer (always-on mode), or the
// practice manual recording first and, once it is stopped, the same two (manual-only
// mode). Keeps the open windows' controllers and reports once how the practice ended.
class PracticeChain : public QObject {
    Q_OBJECT
public:
    explicit PracticeChain(QObject* parent = nullptr);
    ~PracticeChain() override;

    // true once the practice viewer has closed; false when the user left the practice
    // before that (the range selection closed without a start, or the manual practice
    // closed before it was stopped).
    std::function<void(bool done)> onFinished;
    // The manual practice window's settings action.
    std::function<void()> onSettings;
    // Whether the viewer refuses to close before both coach steps are done.
    bool requireCoach = true;

    // Always-on mode: the practice range selection, then the viewer. Without the sample
    // audio it goes straight to the viewer.
    void startPracticeRange();
    // Manual-only mode: the practice manual recording; stopping it opens the range
    // selection and the viewer while the recording window stays.
    void startPracticeManual();

    bool isOpen() const;
    // Brings the open practice window to the front (the viewer shakes and pulses).
    void nudge();

    PrepareWindowController* rangeWindow() const;
    SessionWindowController* viewer() const;
    ManualRecordWindowController* manualWindow() const;

private:
    void openViewer();
    void finish(bool done);

    QPointer<PrepareWindowController> rangeWindow_;
    QPointer<SessionWindowController> viewer_;
    QPointer<ManualRecordWindowController> manualWindow_;
    bool started_ = false;
    bool handedOver_ = false;
};

} // namespace vt
