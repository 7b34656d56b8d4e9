#pragma once

#include "VellumtapeCore/Session/SampleCoach.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "Vellumtape/Widgets/CoachMarks.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace vt {

class CoachBubble;

// The two progress dots of the practice: green once a step is done.
class CoachDots : public QWidget {
public:
    explicit CoachDots(QWidget* parent = nullptr);
    void setState(const SampleCoachState& state);
    static QString accessibleText(bool done, const QString& label);
    static QString renameLabel() { return QStringLiteral("화자 이름 바꾸기"); }
    static QString playLabel() { return QStringLiteral("발화 더블클릭해 재생"); }
    QSize sizeHint() const override { return {19, 9}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SampleCoachState state_;
};

// The coaching of a practice session inside its transcript view: the banner under the
// header with the current instruction, its reason, the progress dots and the close hint;
// a bubble pointing at the control of the current step (the send button once both steps
// are done, for eight seconds); and a short pulse of both whenever the model's nudge
// counter grows. Built only for a sample session.
class TranscriptCoach : public QObject {
    Q_OBJECT
public:
    static constexpr int sendBubbleMs = 8000;
    static constexpr int pulseMs = 260;
    static constexpr double bannerOpacity = 0.07;
    static constexpr double pulseOpacity = 0.24;

    struct Bubble {
        CoachTarget target;
        QString text;
        bool operator==(const Bubble&) const = default;
    };

    // Where a target is in the overlay's coordinates, and whether it is in sight.
    struct Anchor {
        QRect rect;
        bool visible = true;
    };
    // What the coach asks the view it floats over, in that view's coordinates.
    class Places {
    public:
        virtual ~Places() = default;
        // Where a target is; nothing when it is not on screen.
        virtual std::optional<Anchor> coachAnchor(CoachTarget target) const = 0;
        // What a bubble beside a line must leave readable (the rows around it); the coach
        // adds its banner to it.
        virtual QList<QRect> coachReadableRects() const = 0;
    };

    // `overlay` is the view the bubble floats over; `places` (the overlay itself, or one
    // that outlives the coach) tells where things are on it.
    TranscriptCoach(SessionModel* model, QWidget* overlay, const Places* places);

    static QString instruction(const SampleCoachState& state);
    static QString reason(const SampleCoachState& state);
    static std::optional<Bubble> bubbleTarget(const SessionModel& model, bool sendBubbleDismissed);

    QWidget* banner() const { return banner_; }
    CoachBubble* bubble() const { return bubble_; }
    bool pulsing() const { return pulsing_; }
    bool sendBubbleDismissed() const { return sendBubbleDismissed_; }
    QLabel* instructionLabel() const { return instruction_; }
    QLabel* closeHintLabel() const { return closeHint_; }

    // Follows the model (banner texts and tint) and re-places the bubble.
    void refresh();
    void placeBubble();

private:
    void nudged();
    void restartDismissal();

    QPointer<SessionModel> model_;
    QPointer<QWidget> overlay_;
    const Places* places_;
    QWidget* banner_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* instruction_ = nullptr;
    QLabel* reason_ = nullptr;
    CoachDots* dots_ = nullptr;
    QLabel* closeHint_ = nullptr;
    CoachBubble* bubble_ = nullptr;
    std::optional<Bubble> shown_;
    QTimer dismissal_;
    bool pulsing_ = false;
    bool sendBubbleDismissed_ = false;
    bool wasDone_ = false;
    int lastNudge_ = 0;
};

} // namespace vt
