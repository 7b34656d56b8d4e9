#pragma once

#include <QWidget>

namespace vt {

// Base of the HUD and the tether: frameless, see-through where a compositor runs,
// ignoring the pointer, above everything, never taking focus.
class OverlayWindow : public QWidget {
public:
    OverlayWindow();
    // Rounded corners without a compositor come from a window mask instead.
    void applyRoundedMask(qreal radius);
};

// The panel under the icon while the user drags: a title and a subtitle.
class DragHudWindow : public OverlayWindow {
public:
    static constexpr int panelWidth = 240;
    static constexpr int panelHeight = 64;
    DragHudWindow();
    void setTexts(const QString& title, const QString& subtitle);
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    // Centred under the rectangle, 8 px below it; within the screen's free area.
    void showBelow(const QRect& iconRect);
    // Centred over the rectangle, 8 px above it (an item on a panel at the bottom); within
    // the screen's free area.
    void showAbove(const QRect& iconRect);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showAt(const QRect& r);
    QString title_, subtitle_;
};

// The band from the icon to the pointer, over the whole screen; only where a
// compositing manager makes it see-through.
class TetherWindow : public OverlayWindow {
public:
    TetherWindow();
    // The band runs from the icon's lower edge down to the tip, or, upwards, from its
    // upper edge up to the tip (an item on a panel at the bottom).
    void showFrom(const QRect& iconRect, const QPoint& tip, bool upwards = false);
    // The band's outline for an icon rectangle and a tip in the same coordinates;
    // empty while the tip is no more than 2 px below the icon's lower edge.
    static QPainterPath bandPath(const QRectF& icon, const QPointF& tip);
    void setGripImage(const QImage& image) { grip_ = image; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRect icon_;
    QPoint tip_;
    QImage grip_;
    bool upwards_ = false;
};

} // namespace vt
