/*
 * Draws an overview, a detail strip and a scroll bar stacked from top to bottom, and turns mouse,
 * wheel and pinch input into calls on the model. The widget keeps no copy of the time window or
 * the selection: input changes the model, the model's signals ask for a repaint, and painting
 * reads the geometry afresh. A press fixes the area and, in the detail strip, the drag target;
 * moves act on these until the release clears them. Hit testing and painting share the same three
 * rectangles.
 */
#include "Vellumtape/Prepare/WaveformView.h"

#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "Vellumtape/Prepare/SegmentListPaint.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace vt {

namespace {

using Paint = SegmentListPaint;
using Strip = WaveformStrip;

constexpr double wheelUnitsPerNotch = 10; // one notch of a mouse wheel counts as ten units of scroll

// Matches by prefix, so "mic.fill" gets the microphone too; a symbol with neither prefix falls
// back to the note.
QString laneGlyph(const QString& symbol) {
    if (symbol.startsWith(QStringLiteral("mic"))) return QStringLiteral("🎙");
    if (symbol.startsWith(QStringLiteral("speaker"))) return QStringLiteral("🔊");
    return QStringLiteral("♪");
}

} // namespace

// The model must not be null here, as its clock is asked for at once. The tests of model_
// elsewhere cover a model destroyed before the view, which clears the QPointer.
WaveformView::WaveformView(PrepareModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto repaint = [this] { update(); };
    for (auto signal : {&PrepareModel::geometryChanged, &PrepareModel::selectionsChanged, &PrepareModel::channelsChanged})
        connect(model, signal, this, repaint);
    // The height depends on the lane count and the vertical policy is Fixed, so the layout has to
    // ask for sizeHint() again; a repaint alone would leave the old height.
    connect(model, &PrepareModel::lanesChanged, this, [this] {
        updateGeometry();
        update();
    });
    if (model->playback()) connect(model->playback(), &PlaybackClock::playheadChanged, this, repaint);
}

QSize WaveformView::sizeHint() const {
    return {688, int(std::ceil(Strip::totalHeight(model_ ? model_->lanes().size() : 0)))};
}

QRectF WaveformView::overviewRect() const { return {0, 0, double(width()), Strip::overviewHeight}; }

// In widget coordinates. scrollBarRect() starts from this rectangle's bottom, so a change in the
// lane count moves the scroll bar along.
QRectF WaveformView::detailRect() const {
    return {0, Strip::overviewHeight + Strip::spacing, double(width()),
            Strip::detailHeight(model_ ? model_->lanes().size() : 0)};
}

QRectF WaveformView::scrollBarRect() const {
    return {0, detailRect().bottom() + Strip::spacing, double(width()), Strip::scrollBarHeight};
}

// With an empty span there is no scale to map times by, so both edges are put at 0 and
// paintDetail() draws the selection there at its minimum width.
std::pair<double, double> WaveformView::selectionX(double width) const {
    const StripGeometry& g = model_->geometry();
    if (g.span() <= 0) return {0, 0};
    const TimeRange s = model_->selection();
    return {g.x(s.lower, width), g.x(s.upper, width)};
}

// Both deltas together decide between panning and zooming; a zoom takes its anchor from the
// pointer's x. At zero width neither is done, as pixels then have no measure in time.
void WaveformView::wheel(double dx, double dy, double x) {
    if (!model_) return;
    const double w = width();
    switch (Strip::wheelAction(dx, dy)) {
    case Strip::WheelAction::pan:
        if (w > 0) model_->pan(Strip::panSeconds(model_->geometry(), dx, w));
        break;
    case Strip::WheelAction::zoom:
        if (w > 0) model_->zoom(Strip::zoomFactor(dy), Strip::zoomAnchor(model_->geometry(), x, w));
        break;
    case Strip::WheelAction::none:
        break;
    }
}

// Scales the magnification into scroll units, so that a pinch goes through the same zoomFactor()
// as the wheel.
void WaveformView::pinch(double magnification, double x) {
    if (!model_ || width() <= 0) return;
    model_->zoom(Strip::zoomFactor(magnification * Strip::pinchUnits), Strip::zoomAnchor(model_->geometry(), x, width()));
}

void WaveformView::wheelEvent(QWheelEvent* event) {
    // The base class ignores the event, so outside the detail strip an enclosing scroll area can
    // still scroll.
    if (!detailRect().contains(event->position())) return QWidget::wheelEvent(event);
    // Pixel deltas are used as they are where the device sends them. Otherwise the angle delta
    // counts 120 per notch, so 120 becomes 10 units and a finer wheel's 60 becomes 5.
    const QPointF amount = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                         : QPointF(event->angleDelta()) / 120.0 * wheelUnitsPerNotch;
    wheel(amount.x(), amount.y(), event->position().x());
    event->accept(); // every scroll over the strip is taken, also when it moved nothing
}

// QWidget has no separate handler for native gestures, so the zoom gesture is picked out here.
// Other gestures, and pinches outside the detail strip, go on to the base class.
bool WaveformView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && detailRect().contains(gesture->position())) {
            pinch(gesture->value(), gesture->position().x());
            return true;
        }
    }
    return QWidget::event(event);
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    if (!model_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPointF pos = event->position();
    area_ = overviewRect().contains(pos)    ? Area::overview
            : detailRect().contains(pos)    ? Area::detail
            : scrollBarRect().contains(pos) ? Area::scrollBar
                                            : Area::none;
    pressX_ = pos.x();
    if (area_ == Area::detail) {
        const auto [sx, ex] = selectionX(width());
        // Chosen once, from the edges as they stand at the press, so the same handle stays held
        // while the drag moves the selection under the pointer.
        target_ = Strip::dragTarget(pressX_, sx, ex);
    }
    // A press acts without any movement: it scrolls the overview or the scroll bar, or passes the
    // pointer's x to the grabbed handle.
    track(pos);
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    if (area_ != Area::none) track(event->position());
}

void WaveformView::track(QPointF pos) {
    const double w = width();
    switch (area_) {
    case Area::overview:
        model_->scrollOverview(pos.x(), w);
        break;
    // A seek target does nothing here; it waits for the release, since the press may still turn
    // into a drag.
    case Area::detail:
        if (target_ == Strip::Target::start) model_->dragHandle(PrepareModel::Handle::start, pos.x(), w);
        else if (target_ == Strip::Target::end) model_->dragHandle(PrepareModel::Handle::end, pos.x(), w);
        break;
    case Area::scrollBar: {
        const StripGeometry& g = model_->geometry();
        // Only the lower end is computed; adding the span keeps the zoom, so a lower end of 40
        // with a span of 20 shows 40 to 60. Without a value the window stays put.
        if (const auto lower = Strip::scrollLower(g.bounds, g.visible, w, pos.x()))
            model_->setVisible({*lower, *lower + g.span()});
        break;
    }
    case Area::none:
        break;
    }
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
    // Only the x of press and release are compared, so vertical movement, or a drag that comes
    // back to its start, still counts as a click. This must run before the area and target are
    // cleared.
    if (area_ == Area::detail && target_ == Strip::Target::seek &&
        std::abs(event->position().x() - pressX_) < Strip::seekSlop)
        model_->playFrom(event->position().x(), double(width()));
    area_ = Area::none;
    target_.reset();
}

void WaveformView::paintEvent(QPaintEvent*) {
    if (!model_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOverview(p, overviewRect());
    paintDetail(p, detailRect());
    paintScrollBar(p, scrollBarRect());
}

void WaveformView::paintOverview(QPainter& p, const QRectF& r) {
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor accent = palette().color(QPalette::Highlight);
    const StripGeometry& g = model_->geometry();
    const double w = r.width();
    Paint::fillRounded(p, r, 2, Paint::alpha(primary, 0.06));
    if (!model_->lanes().isEmpty()) {
        QList<LevelTrack> tracks;
        for (const auto& lane : model_->lanes()) tracks.append(lane.track);
        const int buckets = std::max(1, int(w));
        // One bucket per pixel column, so the index of a value is also its x offset.
        const auto values = Strip::combined(tracks).downsampled(g.bounds.lower, g.bounds.upper, buckets);
        const QColor bar = Paint::alpha(accent, 0.35);
        for (qsizetype i = 0; i < values.size(); ++i) {
            // A bucket without a value stays blank, while a level of 0 still gets a bar 1 px high.
            // A level of 0.5 fills half the height, centred.
            if (!values[i]) continue;
            const double h = std::max(r.height() * double(*values[i]), 1.0);
            p.fillRect(QRectF(r.left() + double(i), r.top() + (r.height() - h) / 2, 1, h), bar);
        }
    }
    const TimeRange s = model_->selection();
    const double sx = g.overviewX(s.lower, w);
    // The minimum widths, 2 px here and 4 px for the window's frame, keep both visible when they
    // are tiny parts of a long span.
    p.fillRect(QRectF(sx, r.top(), std::max(g.overviewX(s.upper, w) - sx, 2.0), r.height()), Paint::alpha(accent, 0.5));
    const double vx = g.overviewX(g.visible.lower, w);
    const QRectF frame(vx, r.top(), std::max(g.overviewX(g.visible.upper, w) - vx, 4.0), r.height());
    p.setPen(QPen(Paint::alpha(primary, 0.45), 1));
    p.setBrush(Qt::NoBrush);
    // Moved inwards by half the pen's width, because a stroke is centred on its path and would
    // otherwise straddle the edge.
    p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

void WaveformView::paintDetail(QPainter& p, const QRectF& r) {
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor accent = palette().color(QPalette::Highlight);
    const StripGeometry& g = model_->geometry();
    const double w = r.width();
    const double span = g.span();
    const double lanesHeight = r.height() - Strip::tickBand;
    p.save();
    // From here on y = 0 is the top of the lanes. The restore() at the end brings back widget
    // coordinates, which paintScrollBar() relies on next.
    p.translate(r.topLeft());

    // Lanes.
    const auto& lanes = model_->lanes();
    if (lanes.isEmpty()) Paint::fillRounded(p, QRectF(0, 0, w, Strip::laneHeight), 3, Paint::alpha(primary, 0.04));
    const int buckets = std::max(1, int(w));
    for (qsizetype k = 0; k < lanes.size(); ++k) {
        const auto& lane = lanes[k];
        const QRectF row(0, double(k) * (Strip::laneHeight + Strip::laneSpacing), w, Strip::laneHeight);
        Paint::fillRounded(p, row, 3, Paint::alpha(primary, 0.05));
        if (span > 0)
            for (const ChunkFile& chunk : lane.track.pending) {
                // With 12 to 22 visible across 1000 px, a chunk starting at 10 with length 5 runs
                // from -200 to 300 and is filled from 0 to 300. The fill comes before the level
                // bars so that they stay on top.
                const double x0 = w * (chunk.start - g.visible.lower) / span;
                const double x1 = w * (chunk.start + chunk.length - g.visible.lower) / span;
                if (x1 > 0 && x0 < w)
                    p.fillRect(QRectF(std::max(x0, 0.0), row.top(), std::min(x1, w) - std::max(x0, 0.0), row.height()),
                               Paint::alpha(primary, 0.07));
            }
        const bool on = Strip::laneOn(lane.id, model_->channels());
        const QColor bar = on ? Paint::alpha(accent, 0.75) : Paint::alpha(primary, Paint::secondary * 0.3);
        const auto values = lane.track.downsampled(g.visible.lower, g.visible.upper, buckets);
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (!values[i]) continue;
            // The square root lifts quiet audio: a level of 0.25 reaches half the lane and 0.01 a
            // tenth, whereas the overview draws levels in proportion.
            const double h = std::max(row.height() * std::sqrt(double(*values[i])), 1.0);
            p.fillRect(QRectF(double(i), row.top() + (row.height() - h) / 2, 1, h), bar);
        }
        // The lane's chip.
        const QFont chipFont = Paint::font(10);
        p.setFont(chipFont);
        const QString chip = laneGlyph(lane.symbol) + QStringLiteral(" ") + lane.label;
        const QFontMetricsF fm(chipFont);
        const QRectF chipRect(4, row.top() + 4, fm.horizontalAdvance(chip) + 10, fm.height() + 4);
        Paint::fillRounded(p, chipRect, 4, Paint::alpha(palette().color(QPalette::Window), 0.85));
        p.setPen(SecondaryText::color(palette()));
        p.drawText(chipRect, Qt::AlignCenter, chip);
    }

    // Ticks.
    const QFont tickFont = Paint::font(9, true);
    p.setFont(tickFont);
    for (double t : Strip::tickTimes(g.visible)) {
        const double x = span > 0 ? g.x(t, w) : 0;
        p.fillRect(QRectF(x, 0, 0.5, lanesHeight), Paint::alpha(primary, 0.12));
        p.setPen(SecondaryText::color(palette()));
        // drawText() takes a baseline here, so the ascent is added to put the top of the text 13
        // px above the strip's bottom.
        p.drawText(QPointF(x + 2, r.height() - 13 + QFontMetricsF(tickFont).ascent()), PrepareModel::offsetText(t));
    }

    // Selection: shades outside it, its frame and its two handles.
    const auto [sx, ex] = selectionX(w);
    const QColor shade = Paint::alpha(primary, 0.18);
    // Painted over the lanes and ticks, so these dim outside the selection. The limits at 0
    // prevent negative widths when an edge lies beyond the strip.
    p.fillRect(QRectF(0, 0, std::max(sx, 0.0), lanesHeight), shade);
    p.fillRect(QRectF(ex, 0, std::max(w - ex, 0.0), lanesHeight), shade);
    p.setPen(QPen(accent, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(sx, 0, std::max(ex - sx, 3.0), lanesHeight).adjusted(0.75, 0.75, -0.75, -0.75));
    for (double x : {sx, ex}) {
        // Centred on the edge, so half of the handle lies outside the selection; for an edge at x
        // = 0 the widget's border cuts that half off.
        const QRectF handle(x - Strip::handleWidth / 2, (lanesHeight - Strip::handleHeight) / 2, Strip::handleWidth,
                            Strip::handleHeight);
        Paint::fillRounded(p, handle, 2, accent);
        p.fillRect(QRectF(handle.center().x() - 0.5, handle.center().y() - 5, 1, 10), Paint::alpha(Qt::white, 0.7));
    }

    // Playhead, playing or paused, while it lies in the visible window.
    if (const PlaybackClock* clock = model_->playback())
        if (const auto head = clock->playhead(); head && g.visible.contains(*head))
            p.fillRect(QRectF(g.x(*head, w) - 0.75, 0, 1.5, r.height()), Paint::alpha(Qt::red, 0.8));
    p.restore();
}

void WaveformView::paintScrollBar(QPainter& p, const QRectF& r) {
    const QColor primary = palette().color(QPalette::WindowText);
    const StripGeometry& g = model_->geometry();
    const double y = r.top() + (r.height() - Strip::trackHeight) / 2;
    Paint::fillRounded(p, QRectF(r.left(), y, r.width(), Strip::trackHeight), 4, Paint::alpha(primary, 0.08));
    // track() hands the same bounds, visible window and full width to scrollLower(), so the drawn
    // thumb and a drag work on one scale.
    const auto thumb = Strip::thumb(g.bounds, g.visible, r.width());
    Paint::fillRounded(p, QRectF(r.left() + thumb.x, y, thumb.width, Strip::trackHeight), 4, Paint::alpha(primary, 0.35));
}

} // namespace vt
