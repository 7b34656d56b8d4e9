/*
 * Paints the onboarding's pictures: two still ones made of small painted widgets and two that
 * loop. For a loop, showEvent() makes a new animation group and resetState() fills it; its steps
 * write plain numbers, and in one picture a phase, into the widget and ask for a repaint, and
 * paintEvent() draws what those values say at that moment. The looping pictures share the
 * functions for the strip and the icon, which use an IconPlace to tell a panel, GNOME's bar and a
 * floating item apart. A foldable help text completes the set.
 */
#include "Vellumtape/Onboarding/OnboardingArt.h"

#include "VellumtapeCore/Config/RewindGesture.h"
#include "Vellumtape/Onboarding/OnboardingGlyphs.h"
#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include "Vellumtape/Widgets/RoleText.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPauseAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vt {

namespace {
QColor accentAt(double opacity) {
    QColor c = OnboardingStyle::accent();
    c.setAlphaF(float(opacity));
    return c;
}

QLabel* caption2(const QString& text, QWidget* parent, bool bold = false) {
    QLabel* label = OnboardingStyle::secondaryText(text, 0.75, parent);
    // One line only: the captions' minimum width then covers the whole text, and the timeline
    // picture takes its maximum width from it.
    label->setWordWrap(false);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        RoleText::apply(label, RoleColor::Role::link);
    }
    return label;
}

// A painted widget: one draw function for its whole rectangle.
class Painted : public QWidget {
public:
    // `draw` is kept and runs at every repaint, long after the caller has returned, so it must
    // capture by value and not refer to the caller's locals.
    Painted(std::function<void(QPainter&, const QRectF&)> draw, QSize size, QWidget* parent)
        : QWidget(parent), draw_(std::move(draw)) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        draw_(p, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> draw_;
};

// An animation of one value of `art` over `ms` milliseconds, with a curve.
QVariantAnimation* tween(LoopingArt* art, double* value, double to, int ms, QEasingCurve::Type curve) {
    // `art` is the parent only until the animation joins a group, which then owns it. `value` must
    // live as long as the animation, so callers pass a member of `art`.
    auto* a = new QVariantAnimation(art);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    a->setEndValue(to);
    QObject::connect(a, &QVariantAnimation::valueChanged, art, [art, value](const QVariant& v) {
        *value = v.toDouble();
        art->update();
    });
    // Each run starts from where the value stands then.
    QObject::connect(a, &QAbstractAnimation::stateChanged, art, [a, value](QAbstractAnimation::State now, QAbstractAnimation::State) {
        // All steps are built before the first one runs, so a start value read at building time
        // would be the initial state for each of them: the step that releases the press would
        // start from 0 instead of 1 and show no change.
        if (now == QAbstractAnimation::Running) a->setStartValue(*value);
    });
    return a;
}

// A step without animation.
QVariantAnimation* jump(LoopingArt* art, double* value, double to) { return tween(art, value, to, 1, QEasingCurve::Linear); }
} // namespace

namespace OnboardingArt {

namespace {
// GNOME's system menu at the right end of its bar: a few status glyphs in a row.
constexpr double systemMenuWidth = 44;

// On a dark panel the ink is white at twice the asked opacity, with 1 as the limit: 0.30 becomes
// 0.60, and 0.5 becomes solid white.
QColor panelInk(const IconPlace& place, double alpha) {
    if (!place.darkPanel) return OnboardingStyle::secondary(alpha);
    QColor c(Qt::white);
    c.setAlphaF(float(std::min(1.0, alpha * 2)));
    return c;
}

// Also true for a floating item on GNOME, so a drawn bar does not mean that the item sits in it.
bool drawsBar(const IconPlace& place) { return place.inPanel() || place.gnome; }
} // namespace

void drawMenuBarStrip(QPainter& p, const QRectF& area, const IconPlace& place, bool withClock) {
    if (!drawsBar(place)) {
        // No panel: only the screen's top edge, the item stands below it.
        p.setPen(Qt::NoPen);
        p.setBrush(OnboardingStyle::secondary(0.25));
        p.drawRect(QRectF(area.left(), area.top(), area.width(), 1));
        return;
    }
    // A floating item on GNOME stands under its bar, whose shade is GNOME's own.
    IconPlace bar = place;
    // Changed on a copy: the bar's shade and its ink turn dark together, while the caller's place
    // keeps its own value.
    if (!place.inPanel()) bar.darkPanel = true;
    const QRectF strip(area.left(), area.top(), area.width(), 22);
    p.setPen(Qt::NoPen);
    p.setBrush(bar.darkPanel ? QColor(24, 24, 26) : OnboardingStyle::secondary(0.12));
    p.drawRect(strip);
    // Its edge towards the screen's middle: below a bar at the top, above one at the bottom.
    p.setBrush(bar.darkPanel ? QColor(0, 0, 0) : OnboardingStyle::secondary(0.25));
    p.drawRect(QRectF(strip.left(), place.bottom ? strip.top() : strip.bottom() - 1, strip.width(), 1));
    p.setBrush(panelInk(bar, 0.30));
    if (!place.gnome) {
        if (withClock) p.drawRoundedRect(QRectF(strip.right() - 8 - 26, strip.center().y() - 3, 26, 6), 3, 3);
        return;
    }
    if (withClock) p.drawRoundedRect(QRectF(strip.center().x() - 17, strip.center().y() - 3, 34, 6), 3, 3);
    // The system menu: network, sound and power, small and round.
    const double right = strip.right() - 8;
    // The dots' centres lie 37, 22 and 7 to the left of `right`. With a radius of 3.5 this leaves
    // 3.5 free at both ends of the menu's width of 44.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(right - systemMenuWidth + 7 + i * 15, strip.center().y()), 3.5, 3.5);
}

double iconSpot(double width, const IconPlace& place) {
    // Counted back from the right edge: 8 of margin, 44 of system menu, then 14, which is half of
    // the 24 wide icon box and a gap of 2. A width of 200 gives 134. The margin must match the one
    // in drawMenuBarStrip(), or the icon would drift into the dots.
    if (place.gnome) return width - 8 - systemMenuWidth - 14;
    return width - 52;
}

void drawMenuBarIcon(QPainter& p, const QPointF& centre, const QImage& icon, bool highlighted, const IconPlace& place) {
    const QRectF box(centre.x() - 12, centre.y() - 11 + 1, 24, 22);
    if (!place.inPanel()) {
        // The floating item's own small window, in the program's colours.
        p.setPen(QPen(OnboardingStyle::secondary(0.35), 1));
        p.setBrush(QApplication::palette().color(QPalette::Window));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    // Painted between the item's window and the glyph: earlier, the window would cover it; later,
    // it would tint the icon.
    if (highlighted) {
        p.setPen(Qt::NoPen);
        p.setBrush(place.darkPanel && place.inPanel() ? QColor(255, 255, 255, 70) : OnboardingStyle::secondary(0.35));
        p.drawRoundedRect(box, 4, 4);
    }
    const QRectF glyph = box.adjusted(3, 2, -3, -2);
    // Without an image, a dashed question mark takes the icon's place in the same rectangle.
    if (!icon.isNull()) p.drawImage(glyph, icon);
    else OnboardingGlyphs::draw(p, QStringLiteral("questionmark.square.dashed"), glyph, panelInk(place, 0.5));
}

} // namespace OnboardingArt

BufferTimelineArt::BufferTimelineArt(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // 34 bars of 3 and 33 gaps of 3 make 201. The draw function sets a bar every 6 units, so the
    // last one ends at 33 * 6 + 3 = 201 as well; a new count or width has to be changed in both
    // places.
    const double barsWidth = 34 * 3 + 33 * 3;
    column->addWidget(new Painted(
                          [](QPainter& p, const QRectF& r) {
                              p.setPen(Qt::NoPen);
                              for (int i = 0; i < 34; ++i) {
                                  const double h = barHeight(i);
                                  p.setBrush(accentAt(barOpacity(i)));
                                  p.drawRoundedRect(QRectF(r.left() + i * 6, r.center().y() - h / 2, 3, h), 1.5, 1.5);
                              }
                          },
                          QSize(int(barsWidth), 34), this),
                      0, Qt::AlignHCenter);
    auto* captions = new QHBoxLayout;
    auto* old = new QHBoxLayout;
    old->setSpacing(3);
    auto* arrow = new QLabel(this);
    arrow->setPixmap(OnboardingGlyphs::pixmap(QStringLiteral("arrow.left"), 10, SecondaryText::color(palette())));
    old->addWidget(arrow);
    old->addWidget(caption2(QStringLiteral("오래된 소리부터 사라짐"), this));
    captions->addLayout(old);
    captions->addStretch();
    captions->addWidget(caption2(QStringLiteral("3시간"), this));
    captions->addStretch();
    captions->addWidget(caption2(QStringLiteral("지금"), this, true));
    column->addLayout(captions);
    // The captions label the picture: on a wide page they stay at its ends, not the page's.
    setMaximumWidth(std::max(int(barsWidth), captions->minimumSize().width()) + 40);
}

DriveFlowArt::DriveFlowArt(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Together with the stretch after the loop this keeps the nodes side by side in the middle of
    // a wide page.
    row->addStretch();
    struct Node {
        const char* symbol;
        QString label;
        bool emphasised;
    };
    const Node nodes[] = {{"arrow.up.doc", QStringLiteral("내 Drive에 올림"), true},
                          {"text.bubble", QStringLiteral("회의록 만들기"), false},
                          {"folder", QStringLiteral("내 Drive에 보관"), false}};
    bool first = true;
    for (const Node& node : nodes) {
        // Every node but the first has a chevron before it, so three nodes get two.
        if (!first) {
            auto* chevron = new QLabel(this);
            chevron->setPixmap(OnboardingGlyphs::pixmap(QStringLiteral("chevron.right"), 12, SecondaryText::color(palette())));
            row->addWidget(chevron, 0, Qt::AlignTop);
        }
        first = false;
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        // The lambda below captures this copy and the next one instead of `node`, since the array
        // is gone once the constructor returns.
        const QString symbol = QString::fromLatin1(node.symbol);
        const bool emphasised = node.emphasised;
        column->addWidget(new Painted(
                              [symbol, emphasised](QPainter& p, const QRectF& r) {
                                  p.setPen(Qt::NoPen);
                                  p.setBrush(accentAt(emphasised ? 0.22 : 0.10));
                                  p.drawRoundedRect(r, 10, 10);
                                  const QRectF glyph(r.center().x() - 10, r.center().y() - 10, 20, 20);
                                  OnboardingGlyphs::draw(p, symbol, glyph, OnboardingStyle::accent());
                              },
                              QSize(62, 48), this),
                          0, Qt::AlignHCenter);
        QLabel* label = OnboardingStyle::secondaryText(node.label, 0.75, this);
        label->setWordWrap(false);
        label->setAlignment(Qt::AlignHCenter);
        if (emphasised) label->setPalette(QApplication::palette());
        column->addWidget(label, 0, Qt::AlignHCenter);
        row->addLayout(column);
    }
    row->addStretch();
}

void LoopingArt::setIcon(const QImage& icon) {
    icon_ = icon;
    update();
}

void LoopingArt::setPlace(const IconPlace& place) {
    // The script can run on: its values say how far a movement has come, and paintEvent() works
    // out the positions from them and the place.
    place_ = place;
    update();
}

// Also false before the first show, when there is no script yet.
bool LoopingArt::running() const { return script_ && script_->state() == QAbstractAnimation::Running; }

void LoopingArt::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page shown again starts its script from the first step and the initial state.
    delete script_;
    // resetState() appends its steps to this group, so the group must exist before that call.
    // Deleting the old group has removed the old steps with it.
    script_ = new QSequentialAnimationGroup(this);
    resetState();
    // -1 repeats until stop(). The steps have to end in the state they began with, or the picture
    // would jump at each new round.
    script_->setLoopCount(-1);
    script_->start();
}

void LoopingArt::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stopped so that a hidden page causes no repaints. The group itself stays until the next show
    // replaces it.
    if (script_) script_->stop();
}

IconPlacementArt::IconPlacementArt(QWidget* parent) : LoopingArt(parent) {
    setMinimumWidth(200);
    setFixedHeight(86);
}

void IconPlacementArt::resetState() {
    // Set directly and not by a step, because the picture is painted during the opening pause,
    // before any animation has written a value. One round lasts about 5.3 seconds.
    pressed = 0;
    moved = 0;
    visible = 1;
    script_->addPause(800);
    script_->addAnimation(tween(this, &pressed, 1, 120, QEasingCurve::OutQuad));
    script_->addAnimation(tween(this, &moved, 1, 950, QEasingCurve::InOutQuad));
    script_->addPause(1500);
    script_->addAnimation(tween(this, &pressed, 0, 120, QEasingCurve::OutQuad));
    script_->addPause(550);
    script_->addAnimation(tween(this, &visible, 0, 300, QEasingCurve::OutQuad));
    script_->addPause(350);
    // The icon has faded to 0 by now, so its way back to the start is not seen. It then fades in
    // at the old spot.
    script_->addAnimation(jump(this, &moved, 0));
    script_->addAnimation(tween(this, &visible, 1, 300, QEasingCurve::InQuad));
    script_->addPause(300);
}

void IconPlacementArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool floating = !place_.inPanel();
    // A floating item stands under the screen's top edge (under GNOME's bar there); a
    // panel at the bottom of the screen lies low, the screen above it.
    const double y = floating ? (height() - 22) / 2.0 - 14 : place_.bottom ? height() - 22 - 8 : (height() - 22) / 2.0;
    // At the fixed height of 86, `y` is 18 for a floating item, 56 for a panel at the bottom and
    // 32 for one at the top.
    const QRectF area(0, y, width(), 22);
    if (place_.bottom && !floating) {
        p.setPen(Qt::NoPen);
        p.setBrush(OnboardingStyle::secondary(0.06));
        p.drawRect(QRectF(0, 0, width(), area.top()));
    }
    OnboardingArt::drawMenuBarStrip(p, area, place_);
    // Set after the strip is drawn, so only the icon and the pointer fade while the bar stays.
    p.setOpacity(visible);
    // A floating item starts 4 below GNOME's bar of 22 or below the edge line of 1: with `y` at 18
    // that is 44 or 23.
    const double top = floating ? area.top() + (place_.gnome ? 22 : 1) + 4 : area.top();
    // Only an icon in a panel travels with `moved`. A floating one keeps its spot, while the press
    // and the fade still play.
    const QPointF centre(floating ? OnboardingArt::iconSpot(width(), {}) + 30 : iconX(width(), moved, place_), top + 11);
    OnboardingArt::drawMenuBarIcon(p, centre, icon_, pressed > 0.5, place_);
    // The pointer stands on the bar: light on a dark one.
    OnboardingGlyphs::draw(p, QStringLiteral("cursorarrow"), QRectF(centre.x() + 8 - 2, centre.y() + 9 - 5, 14, 14),
                           place_.inPanel() && place_.darkPanel ? QColor(Qt::white)
                                                                : QApplication::palette().color(QPalette::WindowText));
}

DragHintArt::DragHintArt(QWidget* parent) : LoopingArt(parent) {
    setMinimumWidth(200);
    setFixedHeight(132);
    setAccessibleName(QStringLiteral("아이콘을 누른 채 끄는 동작"));
}

void DragHintArt::resetState() {
    phase = Phase::resting;
    grip = 0;
    pull = 0;
    // Adds one phase to the script: `grip` jumps, the phase follows when that jump has finished,
    // then `pull` moves and holds. The phase is set through the signal because all three calls
    // below run before the script starts; set directly, the last call would win at once.
    auto step = [this](Phase to, double gripTo, double pullTo, int ms, int hold) {
        auto* phaseStep = jump(this, &grip, gripTo);
        connect(phaseStep, &QAbstractAnimation::finished, this, [this, to] {
            phase = to;
            update();
        });
        script_->addAnimation(phaseStep);
        script_->addAnimation(tween(this, &pull, pullTo, ms, QEasingCurve::InOutQuad));
        script_->addPause(hold);
    };
    // `pull` goes from 0 to 0 here, so the 200 ms only lengthen the hold: the pointer grips the
    // icon before the drag begins. The three steps together last about 4.1 seconds.
    step(Phase::grabbed, 1, 0, 200, 550);
    step(Phase::pulling, 1, 1, 850, 1500);
    step(Phase::resting, 0, 0, 300, 700);
}

void DragHintArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double fullPull = pullFor(height());
    // Runs from 6 at rest to `fullPull` at the end of the drag, counted from the panel's side of
    // the picture; at() turns it into a position in the widget.
    const double pullY = 6 + pull * (fullPull - 6);
    const double m = w / 2;
    // From a panel at the bottom the pull goes up: the picture is drawn upside down, its
    // icon, pointer and texts the right way up.
    const bool up = place_.bottom && place_.inPanel();
    const double h0 = height();
    // Mirrors a distance for a panel at the bottom. A box must pass its height as `extent`, or it
    // would land too low by that height: in a picture 132 high the strip, at(0, 22), starts at 110
    // and ends at the lower edge. Single points need no extent.
    const auto at = [up, h0](double y, double extent = 0) { return up ? h0 - y - extent : y; };
    // On the way back the phase is already `resting` while `pull` still falls to 0; the second
    // test keeps the shrinking cone in view until then.
    if (phase == Phase::pulling || pull > 0.01) {
        // The cone from the icon down to the grip.
        const double top = 24, h = 12, d = pullY - top;
        QPainterPath cone(QPointF(m - h, at(top)));
        // The two curves mirror each other about `m` and meet at the grip. Their control points
        // scale with `d`, so the cone keeps its form as it grows longer.
        cone.cubicTo(QPointF(m - h, at(top + 0.35 * d)), QPointF(m - 0.4 * h, at(pullY - 0.18 * d)), QPointF(m, at(pullY)));
        cone.cubicTo(QPointF(m + 0.4 * h, at(pullY - 0.18 * d)), QPointF(m + h, at(top + 0.35 * d)), QPointF(m + h, at(top)));
        cone.closeSubpath();
        // The ends go through at() as well, so the stronger colour stays at the icon when the
        // picture is turned over.
        QLinearGradient fill(0, at(top), 0, at(pullY));
        fill.setColorAt(0, accentAt(0.5));
        fill.setColorAt(1, accentAt(0.15));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(cone);
    }
    // The icon in the middle: GNOME's clock, which stands there, is left out; a floating
    // item is drawn alone at the screen's edge.
    IconPlace strip = place_;
    if (!strip.inPanel()) strip.gnome = false;
    OnboardingArt::drawMenuBarStrip(p, QRectF(0, at(0, 22), w, 22), strip, false);
    OnboardingArt::drawMenuBarIcon(p, QPointF(m, at(11)), icon_, phase != Phase::resting, place_);
    if (phase != Phase::resting) {
        OnboardingGlyphs::draw(p, QStringLiteral("cursorarrow"), QRectF(m + 26 - 9, at(pullY - 6, 18), 18, 18),
                               QApplication::palette().color(QPalette::WindowText));
    }
    // Unlike the cone, the pill needs the phase itself, so it goes at the moment of release and
    // does not shrink back.
    if (phase == Phase::pulling && pull > 0.2) {
        // The time pill.
        p.setOpacity(std::min(1.0, (pull - 0.2) / 0.5));
        QFont big = font();
        big.setPixelSize(12);
        big.setBold(true);
        QFont small = font();
        small.setPixelSize(9);
        const QString line1 = QStringLiteral("⏱ 12분 전부터 ~ 현재");
        const QString line2 = RewindGestures::finishHint(place_.rewind);
        // Each line is measured in its own font; the wider one sets the width, with 12 to spare on
        // each side.
        const double pw = std::max(QFontMetricsF(big).horizontalAdvance(line1), QFontMetricsF(small).horizontalAdvance(line2)) + 24;
        const QRectF pill(m - pw / 2, at(30, 36), pw, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 215));
        p.drawRoundedRect(pill, 9, 9);
        p.setPen(QApplication::palette().color(QPalette::WindowText));
        p.setFont(big);
        // Placed from the pill's top and not through at(): the pill is already mirrored, and a
        // second turn would swap the two lines.
        p.drawText(QRectF(pill.left(), pill.top() + 5, pill.width(), 15), Qt::AlignCenter, line1);
        p.setPen(SecondaryText::color(palette()));
        p.setFont(small);
        p.drawText(QRectF(pill.left(), pill.top() + 21, pill.width(), 11), Qt::AlignCenter, line2);
    }
}

IconMissingHelp::IconMissingHelp(const IconPlace& place, QWidget* parent) : QWidget(parent), place_(place) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    button_ = new QPushButton(place_.missingLink(), this);
    button_->setFlat(true);
    button_->setCursor(Qt::PointingHandCursor);
    RoleText::apply(button_, RoleColor::Role::link);
    connect(button_, &QPushButton::clicked, this, &IconMissingHelp::toggle);
    column->addWidget(button_, 0, Qt::AlignHCenter);

    body_ = new QWidget(this);
    // A plain child widget does not paint its Window colour by itself; without this the tint set
    // below would not show.
    body_->setAutoFillBackground(true);
    QPalette tint = body_->palette();
    tint.setColor(QPalette::Window, OnboardingStyle::secondary(0.08));
    body_->setPalette(tint);
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(8);
    // The lines are made once, for the place given to the constructor; toggle() only shows or
    // hides them.
    for (const QString& line : place_.missingHelp()) rows->addWidget(OnboardingStyle::secondaryText(line, 0.85, body_));
    body_->setVisible(false);
    column->addWidget(body_);
}

void IconMissingHelp::toggle() {
    // The flag leads, and both the button's text and the body follow it. Asking the body whether
    // it is visible would not do, since that is also false while the page around it is hidden.
    expanded_ = !expanded_;
    button_->setText(expanded_ ? QStringLiteral("접기") : place_.missingLink());
    body_->setVisible(expanded_);
}

} // namespace vt
