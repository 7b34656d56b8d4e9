/*
 * Replaces the geometry, hit testing and painting of one scroll bar and leaves other controls to
 * the base style. The slider and the two page areas are computed in one place, subControlRect, and
 * both the hit test and the painting ask it, so what is drawn and what reacts to the mouse stay in
 * step. The style keeps no state of its own: each call works from the option it is given.
 */
#include "Vellumtape/Widgets/SlimScrollBarStyle.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>

namespace vt {

namespace {

// An opaque mix of two colours: an opaque fill is written directly, a translucent one is
// blended.
QColor mix(const QColor& under, const QColor& over, double share) {
    // Adding 0.5 before the cut to int rounds to the nearest value: from 255 toward 35 at 0.32
    // gives 185.1, so 185.
    const auto channel = [share](int a, int b) { return int(a + (b - a) * share + 0.5); };
    return QColor(channel(under.red(), over.red()), channel(under.green(), over.green()),
                  channel(under.blue(), over.blue()));
}

} // namespace

SlimScrollBarStyle::SlimScrollBarStyle() = default;

void SlimScrollBarStyle::apply(QScrollBar* bar) {
    auto* style = new SlimScrollBarStyle;
    // QWidget::setStyle does not take ownership, so the parent is what deletes the style along
    // with the bar.
    style->setParent(bar);
    bar->setStyle(style);
}

int SlimScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return extent;
    case PM_ScrollBarSliderMin:
        return minimumHandle;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect SlimScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                         const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    // Widened to 64 bits before subtracting, since the span between two ints can exceed an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int handle = length;
    if (range > 0) {
        // The handle takes the page's share of the content: a 400 px bar with page 100 and range
        // 900 gives 400 * 100 / 1000 = 40.
        handle = int(qint64(length) * bar->pageStep / (range + bar->pageStep));
        // Range 9900 would give 4 px, raised to 28. On a bar shorter than 28 px the lower bound
        // drops to the bar's length, as std::clamp needs its bounds in order.
        handle = std::clamp(handle, std::min(minimumHandle, length), length);
    }
    // The handle's start travels over what the handle leaves free: position 450 of 0 to 900 with
    // 360 px free starts at 180. With nothing to scroll it stays at 0 and the handle fills the
    // bar.
    const int start = range > 0 ? sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                          length - handle, bar->upsideDown)
                                : 0;
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(r.x() + from, r.y(), size, r.height()) : QRect(r.x(), r.y() + from, r.width(), size);
    };
    switch (sub) {
    case SC_ScrollBarGroove:
        return r;
    case SC_ScrollBarSlider:
        return along(start, handle);
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + handle, length - start - handle);
    default: // no arrow buttons, no first and last
        return {};
    }
}

QStyle::SubControl SlimScrollBarStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                             const QPoint& pos, const QWidget* widget) const {
    if (control != CC_ScrollBar) return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
    // These three areas tile the bar without gaps, so a point inside it always finds one of them.
    for (const SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
        if (subControlRect(control, option, sub, widget).contains(pos)) return sub;
    return SC_None;
}

void SlimScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                            QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QColor track = bar->palette.color(QPalette::Base);
    painter->fillRect(bar->rect, track);
    // With an empty range the slider's rectangle is the whole bar, so stopping here leaves a bare
    // track.
    if (bar->maximum <= bar->minimum) return;

    const bool pressed = (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
    const bool hovered = (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
    const QColor handle = mix(track, bar->palette.color(QPalette::WindowText), pressed ? 0.55 : hovered ? 0.45 : 0.32);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    // A pill 6 px thick in the middle of the bar: a filled body and two round ends.
    constexpr int thickness = 6;
    // Across the bar, 12 px wide from x = 0, the centre is 5 and the pill starts at 5 - 3 + 1 = 3,
    // leaving 3 px on both sides. Along it, one pixel is left free at each end.
    QRect body = subControlRect(control, option, SC_ScrollBarSlider, widget);
    if (horizontal) body = QRect(body.x() + 1, body.center().y() - thickness / 2 + 1, body.width() - 2, thickness);
    else body = QRect(body.center().x() - thickness / 2 + 1, body.y() + 1, thickness, body.height() - 2);
    const int cap = thickness / 2;
    const QRect middle = horizontal ? body.adjusted(cap, 0, -cap, 0) : body.adjusted(0, cap, 0, -cap);
    painter->fillRect(middle, handle);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(handle);
    const QRectF first(body.left(), body.top(), thickness, thickness);
    // QRect's right() and bottom() name the last pixel inside, hence the + 1 before stepping back
    // by one cap's diameter.
    const QRectF last = horizontal ? QRectF(body.right() + 1 - thickness, body.top(), thickness, thickness)
                                   : QRectF(body.left(), body.bottom() + 1 - thickness, thickness, thickness);
    painter->drawEllipse(first);
    painter->drawEllipse(last);
    painter->restore();
}

} // namespace vt
