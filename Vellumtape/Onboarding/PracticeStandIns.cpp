/*
 * Fills the practice windows' interface with small windows of one text and one button, so the flow
 * around them can run without a real practice. The transcript and manual recording calls each
 * build a StandInWindow, bring it to the front and return it; the range selection opens nothing.
 * The callbacks handed in are the only way back to the caller: the button's action, then the
 * close. A window deletes itself when it closes, so a caller must not use the returned pointer
 * after that.
 */
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/PracticeSessions.h"
#include "Onboarding/SampleCoach.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// A small window with a line of text and one button; tells when it closes.
class StandInWindow : public OnboardingWindow {
public:
    StandInWindow(const QString& title, const QString& text, const QString& buttonTitle, std::function<void()> onButton,
                  std::function<void()> onClose) {
        // Nobody here keeps the window: Qt deletes it once a close is accepted.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(title);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(32, 28, 32, 24);
        column->setSpacing(16);
        QLabel* label = OnboardingStyle::secondaryText(text, 1.0, this);
        label->setFixedWidth(320);
        column->addWidget(label);
        auto* button = new QPushButton(buttonTitle, this);
        column->addWidget(button, 0, Qt::AlignRight);
        QPointer<StandInWindow> self(this);
        // The action runs before the close, so a caller hears `onButton` first and `onClose` after
        // it. The action may itself close and delete the window, which leaves `self` null and
        // skips the second close.
        QObject::connect(button, &QPushButton::clicked, this, [self, onButton] {
            if (onButton) onButton();
            if (self) self->close();
        });
        willClose = std::move(onClose);
        OnboardingStyle::centreOnScreen(this);
    }
};

class StandIns : public PracticeSessions {
public:
    // Null is the interface's answer for missing sample audio. Neither callback is called, so the
    // caller must go on by itself.
    QWidget* presentPrepare(bool, std::function<void()>, std::function<void()>) override {
        return nullptr; // no sample audio yet: the flow goes straight to the transcript
    }
    // No button action is passed, so the button does nothing but close, and `onClose` is the one
    // callback.
    QWidget* presentSession(bool, std::function<void()> onClose) override {
        auto* window = new StandInWindow(SampleCoach::modeName() + QStringLiteral(" 회의록"),
                                         QStringLiteral("연습용 회의록 창이 여기에 열립니다. 창을 닫으면 연습을 마친 것으로 칩니다."),
                                         QStringLiteral("닫기"), {}, std::move(onClose));
        OnboardingStyle::bringToFront(window);
        return window;
    }
    // `onSettings` is dropped, as this window has no way to the settings. The button tells
    // `onMinutes` and then closes.
    QWidget* presentManual(std::function<void()>, std::function<void()> onMinutes, std::function<void()> onClose) override {
        auto* window = new StandInWindow(SampleCoach::modeName() + QStringLiteral(" 수동 녹음"),
                                         QStringLiteral("연습용 수동 녹음 창이 여기에 열립니다. 실제로 녹음하지 않습니다."),
                                         QStringLiteral("회의록 만들기"), std::move(onMinutes), std::move(onClose));
        OnboardingStyle::bringToFront(window);
        return window;
    }
    void nudgeSession(QWidget*) override {}
};

} // namespace

std::shared_ptr<PracticeSessions> PracticeSessions::standIns() { return std::make_shared<StandIns>(); }

} // namespace vt
