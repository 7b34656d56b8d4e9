/*
 * Draws the two windows seen during a drag: a small text panel next to the icon, and a band from
 * the icon to the pointer. Both share a base that lets input pass through and never takes focus.
 * Callers pass global coordinates; each show call stores or applies them, and painting happens
 * later from the stored values. The panel is kept inside the free area, while the band's window
 * covers the icon's whole screen.
 */
#include "Platform/StatusItem/OverlayWindow.h"

#include "Platform/StatusItem/X11Desktop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace vt {

OverlayWindow::OverlayWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_QuitOnClose, false);
}

// Without a compositor, the transparent corners cannot blend with what lies behind, so the window
// itself is cut to shape. showAt calls this after each resize, because the mask is built from the
// current rect().
void OverlayWindow::applyRoundedMask(qreal radius) {
    if (X11Desktop::compositorRunning()) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

namespace {
// Inside what the desktop leaves to windows: never over a panel.
QRect clampToFreeArea(QRect r) {
    QScreen* screen = QGuiApplication::screenAt(r.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return r;
    const QRect area = screen->availableGeometry();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. On an area 0 to 1919, a 200 px window may start at 1720 at most; one wider than
    // the area starts at its left edge.
    r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1)));
    return r;
}

void paintPanel(QWidget* w, qreal radius) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 28, 30, 232));
    p.drawRoundedRect(QRectF(w->rect()), radius, radius);
}
} // namespace

DragHudWindow::DragHudWindow() {
    setFixedSize(panelWidth, panelHeight);
    setObjectName(QStringLiteral("DragHud"));
}

void DragHudWindow::setTexts(const QString& title, const QString& subtitle) {
    if (title == title_ && subtitle == subtitle_) return;
    title_ = title;
    subtitle_ = subtitle;
    // Wide enough for both lines.
    QFont titleFont = font(), subFont = font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    subFont.setPixelSize(11);
    // These fonts must match the ones in paintEvent, or the measured width no longer fits the
    // drawn text. Set the texts before showBelow or showAbove, which centre the panel on its
    // current width.
    const int needed = std::max(QFontMetrics(titleFont).horizontalAdvance(title), QFontMetrics(subFont).horizontalAdvance(subtitle)) + 28;
    setFixedWidth(std::max(panelWidth, needed));
    update();
}

void DragHudWindow::showBelow(const QRect& iconRect) {
    // For an icon on rows 0 to 23 this gives y = 23 + 1 + 8 = 32, leaving 8 clear rows.
    showAt(QRect(iconRect.center().x() - width() / 2, iconRect.bottom() + 1 + 8, width(), panelHeight));
}

void DragHudWindow::showAbove(const QRect& iconRect) {
    showAt(QRect(iconRect.center().x() - width() / 2, iconRect.top() - 8 - panelHeight, width(), panelHeight));
}

void DragHudWindow::showAt(const QRect& r) {
    setGeometry(clampToFreeArea(r));
    applyRoundedMask(12);
    if (!isVisible()) show();
    raise();
}

void DragHudWindow::paintEvent(QPaintEvent*) {
    // paintPanel's painter ends when it returns, before the next one begins: a widget takes one
    // active painter at a time.
    paintPanel(this, 12);
    QPainter p(this);
    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    QFont subFont = font();
    subFont.setPixelSize(11);
    const int titleH = QFontMetrics(titleFont).height(), subH = QFontMetrics(subFont).height();
    const int top = (height() - titleH - 4 - subH) / 2;
    p.setFont(titleFont);
    p.setPen(Qt::white);
    p.drawText(QRect(6, top, width() - 12, titleH), Qt::AlignCenter, title_);
    p.setFont(subFont);
    p.setPen(QColor(235, 235, 245, 160));
    p.drawText(QRect(6, top + titleH + 4, width() - 12, subH), Qt::AlignCenter, subtitle_);
}

TetherWindow::TetherWindow() { setObjectName(QStringLiteral("DragTether")); }

void TetherWindow::showFrom(const QRect& iconRect, const QPoint& tip, bool upwards) {
    QScreen* screen = QGuiApplication::screenAt(iconRect.center());
    // An icon on no screen leaves the window and its stored values as they were.
    if (!screen) return;
    if (geometry() != screen->geometry()) setGeometry(screen->geometry());
    icon_ = iconRect;
    tip_ = tip;
    upwards_ = upwards;
    update();
    if (!isVisible()) show();
}

QPainterPath TetherWindow::bandPath(const QRectF& icon, const QPointF& tip) {
    QPainterPath path;
    const qreal bottom = icon.bottom();
    // A tip at most 2 px below the icon, or above it, gives no band; paintEvent then draws the
    // grip alone.
    if (tip.y() - bottom <= 2) return path;
    // Half the band's width at the icon, at least 21 px: a 24 px icon gives h = 21 and a = 11.55,
    // so the band narrows from 42 px to 6 at the tip. The offset a pulls the curves inwards; the
    // right side runs back up, so its 0.25 and 0.6 mirror the left side's 0.75 and 0.4.
    const qreal h = std::max<qreal>(icon.width() / 2, 21), a = 0.55 * h;
    const QPointF L(icon.center().x() - h, bottom), R(icon.center().x() + h, bottom);
    const QPointF TL(tip.x() - 3, tip.y()), TR(tip.x() + 3, tip.y());
    path.moveTo(L);
    path.cubicTo(QPointF(L.x() + 0.4 * (TL.x() - L.x()) + a, L.y() + 0.4 * (tip.y() - L.y())),
                 QPointF(L.x() + 0.75 * (TL.x() - L.x()) + a / 2, L.y() + 0.75 * (tip.y() - L.y())), TL);
    path.lineTo(TR);
    path.cubicTo(QPointF(TR.x() + 0.25 * (R.x() - TR.x()) - a / 2, tip.y() + 0.25 * (R.y() - tip.y())),
                 QPointF(TR.x() + 0.6 * (R.x() - TR.x()) - a, tip.y() + 0.6 * (R.y() - tip.y())), R);
    path.closeSubpath();
    return path;
}

void TetherWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF origin = geometry().topLeft();
    QRectF icon = QRectF(icon_).translated(-origin);
    QPointF tip = QPointF(tip_) - origin;
    if (upwards_) {
        // Drawn as a downward band in a mirrored window: y becomes height − y.
        icon = QRectF(icon.left(), height() - icon.bottom(), icon.width(), icon.height());
        tip.setY(height() - tip.y());
        // Together these send y to height − y, undoing the flip above: in a window 1080 high, a
        // tip at 900 becomes 180 in the path and lands at 900 again. The translation must come
        // first, or the band falls outside the window.
        p.translate(0, height());
        p.scale(1, -1);
    }
    QColor accent = palette().highlight().color();
    auto withAlpha = [&](qreal alpha) {
        QColor c = accent;
        c.setAlphaF(alpha);
        return c;
    };
    const QPainterPath band = bandPath(icon, tip);
    if (!band.isEmpty()) {
        p.save();
        QLinearGradient gradient(QPointF(0, icon.bottom()), QPointF(0, tip.y()));
        gradient.setColorAt(0, withAlpha(0.75));
        gradient.setColorAt(1, withAlpha(0.32));
        p.fillPath(band, gradient);
        p.setPen(QPen(withAlpha(0.5), 1));
        p.drawPath(band);
        p.restore();
    }
    // The grip at the pointer, never mirrored.
    p.resetTransform();
    // Taken afresh from tip_, since the local copy may have been flipped for the band.
    tip = QPointF(tip_) - origin;
    p.setPen(QPen(withAlpha(0.55), 1));
    p.setBrush(withAlpha(0.28));
    p.drawEllipse(tip, 17, 17);
    if (!grip_.isNull()) p.drawImage(QRectF(tip.x() - 13, tip.y() - 13, 26, 26), grip_);
}

} // namespace vt
