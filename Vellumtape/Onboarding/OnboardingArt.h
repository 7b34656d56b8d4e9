#pragma once

#include "VellumtapeCore/Onboarding/IconPlace.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QAbstractAnimation;
class QPainter;
class QPushButton;
class QSequentialAnimationGroup;

namespace vt {

// The small pictures of the onboarding pages. Each draws from its inputs; the two
// animations loop while their page is on screen and stop when it leaves.
namespace OnboardingArt {
// The panel strip as wide as `area`, 22 high, aligned to its top, in the shade of the panel
// the item sits in: a tray's panel with the clock at its end, or GNOME's top bar with the
// clock in its middle (`withClock`) and the system menu at its right end. Nothing for an
// item that floats on its own outside GNOME (there is no panel to draw).
void drawMenuBarStrip(QPainter& p, const QRectF& area, const IconPlace& place, bool withClock = true);
// Where the item's icon stands in that strip, for an area's width: just left of the clock
// or of GNOME's system menu.
double iconSpot(double width, const IconPlace& place);
// The status item's icon (or a dashed question mark) in a 24 × 22 box centred at `centre`;
// a floating item on the small ground of its own window.
void drawMenuBarIcon(QPainter& p, const QPointF& centre, const QImage& icon, bool highlighted,
                     const IconPlace& place = {IconPlace::Host::tray});
} // namespace OnboardingArt

// The rolling buffer: 34 bars fading out to the left, "오래된 소리부터 사라짐", "3시간", "지금".
class BufferTimelineArt : public QWidget {
    Q_OBJECT
public:
    static constexpr double heights[14] = {0.3, 0.55, 0.9, 0.45, 0.7, 0.35, 1.0, 0.5, 0.8, 0.4, 0.65, 0.95, 0.3, 0.75};
    static double barOpacity(int i) { return std::min(i / 9.0 + 0.06, 1.0); }
    static double barHeight(int i) { return 34 * heights[i % 14]; }
    explicit BufferTimelineArt(QWidget* parent = nullptr);
};

// Upload to the user's Drive, transcript, kept in the user's Drive.
class DriveFlowArt : public QWidget {
    Q_OBJECT
public:
    explicit DriveFlowArt(QWidget* parent = nullptr);
};

// An animated widget: its script starts when it is shown and stops when it is hidden.
class LoopingArt : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setIcon(const QImage& icon);
    // Where the item stands on this desktop: the picture draws that place.
    void setPlace(const IconPlace& place);
    const IconPlace& place() const { return place_; }
    bool running() const;
    QSequentialAnimationGroup* script() const { return script_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Builds the loop; the values it drives start from their initial state.
    virtual void resetState() = 0;
    QSequentialAnimationGroup* script_ = nullptr;
    QImage icon_;
    IconPlace place_{IconPlace::Host::tray};
};

// The status item gliding from the middle of the panel to its place and back (a floating
// item stands at the top right of the screen and is pressed where it stands).
class IconPlacementArt : public LoopingArt {
    Q_OBJECT
public:
    explicit IconPlacementArt(QWidget* parent = nullptr);
    // Where the icon's centre stands, for a width: 40 % of it, or its place in the panel.
    static double iconX(double width, double moved, const IconPlace& place = {IconPlace::Host::tray}) {
        return width * 0.4 + moved * (OnboardingArt::iconSpot(width, place) - width * 0.4);
    }
    double pressed = 0, moved = 0, visible = 1;

protected:
    void resetState() override;
    void paintEvent(QPaintEvent* event) override;
};

// A press on the status item and a pull downwards, with the time it reaches back.
class DragHintArt : public LoopingArt {
    Q_OBJECT
public:
    enum class Phase { resting, grabbed, pulling };
    explicit DragHintArt(QWidget* parent = nullptr);
    static double pullFor(double height) { return height * 0.78; }
    Phase phase = Phase::resting;
    double grip = 0, pull = 0; // 0 … 1, animated

protected:
    void resetState() override;
    void paintEvent(QPaintEvent* event) override;
};

// "트레이에 아이콘이 안 보이나요?" (or what fits where the item is): a fold-out with what
// to do on this desktop.
class IconMissingHelp : public QWidget {
    Q_OBJECT
public:
    IconMissingHelp(const IconPlace& place, QWidget* parent = nullptr);
    bool expanded() const { return expanded_; }
    void toggle();
    QPushButton* link() const { return button_; }

private:
    IconPlace place_;
    QWidget* body_;
    QPushButton* button_;
    bool expanded_ = false;
};

} // namespace vt
