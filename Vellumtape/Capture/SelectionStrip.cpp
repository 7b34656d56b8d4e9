/*
 * Draws the whole time range as one horizontal lane with recorded spans, selections and the
 * playhead, and starts playback where it is pressed. It keeps no state of its own besides the
 * model pointer: each paint reads the model afresh, and the model's and clock's signals only ask
 * for a repaint. Painting and pressing both convert through StripGeometry with the full widget
 * width, so they share one scale.
 */
#include "Capture/SelectionStrip.h"

#include "Capture/PrepareModel.h"

#include <QMouseEvent>
#include <QPainter>

namespace vt {

// The model must not be null here, since its playback() is read to connect the playhead; later
// handlers check model_ because it may be gone by then.
SelectionStrip::SelectionStrip(PrepareModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setMinimumHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto repaint = [this] { update(); };
    connect(model, &PrepareModel::selectionsChanged, this, repaint);
    connect(model, &PrepareModel::derivedChanged, this, repaint);
    connect(model, &PrepareModel::geometryChanged, this, repaint);
    connect(model->playback(), &PlaybackClock::playheadChanged, this, repaint);
}

void SelectionStrip::paintEvent(QPaintEvent*) {
    if (!model_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StripGeometry& g = model_->geometry();
    const double w = width();
    const QRectF lane(0, 8, w, height() - 16);
    QColor base = palette().color(QPalette::WindowText);
    base.setAlphaF(0.07f);
    p.setPen(Qt::NoPen);
    p.setBrush(base);
    p.drawRoundedRect(lane, 4, 4);
    QColor recorded = palette().color(QPalette::WindowText);
    recorded.setAlphaF(0.18f);
    p.setBrush(recorded);
    for (const TimeRange& r : model_->recordedSpans()) {
        // At a height of 56 the lane is 40 high from y 8, so recorded spans form a band from y 22,
        // 12 high. The minimum width of 1 keeps very short recordings visible.
        const double x0 = g.overviewX(r.lower, w), x1 = g.overviewX(r.upper, w);
        p.drawRect(QRectF(x0, lane.top() + lane.height() * 0.35, std::max(1.0, x1 - x0), lane.height() * 0.3));
    }
    QColor selected = palette().color(QPalette::Highlight);
    selected.setAlphaF(0.35f);
    p.setBrush(selected);
    p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    // Drawn after the recorded band and translucent, so the band still shows through a selection.
    for (const TimeRange& r : model_->selections()) {
        const double x0 = g.overviewX(r.lower, w), x1 = g.overviewX(r.upper, w);
        p.drawRoundedRect(QRectF(x0, lane.top(), std::max(2.0, x1 - x0), lane.height()), 3, 3);
    }
    if (const auto head = model_->playback()->playhead()) {
        const double x = g.overviewX(*head, w);
        p.setPen(QPen(QColor(0xE0, 0x40, 0x30), 2));
        p.drawLine(QPointF(x, 2), QPointF(x, height() - 2));
    }
}

void SelectionStrip::mousePressEvent(QMouseEvent* event) {
    if (!model_) return;
    const double t = model_->geometry().overviewTime(event->position().x(), width());
    // Passes the full bounds as the range, not the selection under the pointer.
    model_->playFrom(t, model_->geometry().bounds);
}

} // namespace vt
