#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "VellumtapeCore/Onboarding/CoachPlacement.h"

#include <optional>

namespace vt {

// The controls a tutorial window can point at with a coach mark.
enum class CoachTarget { speakerName, utteranceRow, utteranceLine, startButton, sendButton };

// Where the markable controls of one window are. A control publishes itself with
// `coachTarget(widget, target, active)`; only active controls count, and of two that
// publish the same target the later one wins. Rectangles are in the window's coordinates.
// `changed` also tells when a published control moves, resizes, shows or hides, or one of
// its parents inside the window does (a layout pass), so bubbles can follow their targets.
class CoachAnchors : public QObject {
    Q_OBJECT
public:
    explicit CoachAnchors(QWidget* window);

    void coachTarget(QWidget* control, CoachTarget target, bool active);
    QHash<CoachTarget, QRect> anchors() const;
    std::optional<QRect> anchor(CoachTarget target) const;

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> control;
        CoachTarget target;
        bool active;
    };
    QPointer<QWidget> window_;
    QList<Entry> entries_;
};

// The bubble's outline: a rounded body (radius 7) and a tail of w × h on the bottom edge
// (the bubble sits above its target) or on the top edge (below it), centred or at `tailX`
// (kept clear of the rounded corners); with `beside`, a centred tail of h × w on the left
// edge (the bubble sits right of its target) or on the right edge (left of it).
struct BubbleShape {
    bool tailOnBottom = true;
    QSizeF tail{11, 5};
    std::optional<CoachPlacement::Side> beside;
    std::optional<qreal> tailX;
    QPainterPath path(const QRectF& frame) const;
    QRectF body(const QRectF& frame) const;
};

// A small speech bubble in the accent colour with white caption text.
class CoachBubble : public QWidget {
public:
    CoachBubble(const QString& text, bool tailOnBottom, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QString text() const { return text_; }
    bool tailOnBottom() const { return tailOnBottom_; }

    // Top-left of a bubble of `size` for a target: centred on its mid-x, pulled left to
    // stay 8 px inside the area's right edge, 6 px above or below the target.
    static QPoint placement(const QRect& target, const QSize& size, const QRect& area, bool tailOnBottom);
    // Whether a bubble with `text` fits above the target without reaching above `ceiling`
    // (the bottom of a banner or a column header it must not cover).
    static bool fitsAbove(const QString& text, const QRect& target, int ceiling);
    // Shows the bubble at its place in its parent for the target rectangle, its tail over
    // the target's middle also where the bubble was pulled in from the edge.
    void placeAt(const QRect& target);
    // Where the tail points, in the bubble's coordinates (placed above or below a target).
    std::optional<int> tailX() const { return tailX_; }
    // Shows the bubble beside the target (CoachPlacement), clear of `keepClear` where it
    // can be, its tail towards the target; `order` the sides to try.
    void placeBeside(const QRect& target, const QList<QRect>& keepClear,
                     const QList<CoachPlacement::Side>& order = {CoachPlacement::Side::right, CoachPlacement::Side::left,
                                                                 CoachPlacement::Side::above, CoachPlacement::Side::below});
    // The side the bubble was last placed on.
    CoachPlacement::Side side() const;
    // The size of a bubble with `text` on a side (its tail goes on the width or the height);
    // a text of several lines is as wide as its longest.
    static QSize sizeFor(const QString& text, CoachPlacement::Side side);
    // Shows the text on two lines, broken at the space that leaves the longer line shortest
    // (where one line finds no clear room); text() stays the text as given.
    void setTwoLines(bool on);
    static QString brokenInTwo(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static QFont captionFont(const QFont& base);
    QString text_;
    bool twoLines_ = false;
    bool tailOnBottom_;
    std::optional<CoachPlacement::Side> beside_;
    std::optional<int> tailX_;
};

} // namespace vt
