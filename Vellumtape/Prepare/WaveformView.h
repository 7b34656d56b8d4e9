#pragma once

#include "VellumtapeCore/Prepare/WaveformStrip.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace vt {

class PrepareModel;

// The timeline for picked files: an overview of the whole span, a zoomable detail strip
// with one level lane per stream, ticks, the selection with its two handles and the
// playhead, and a scroll bar. The wheel pans and zooms the detail strip, a pinch zooms;
// the handles move the selection's ends and a click plays from the time under it.
class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(PrepareModel* model, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QRectF overviewRect() const;
    QRectF detailRect() const;
    QRectF scrollBarRect() const;
    // Wheel amounts over the detail strip (x in the strip), and a pinch's magnification.
    void wheel(double dx, double dy, double x);
    void pinch(double magnification, double x);
    std::optional<WaveformStrip::Target> dragTarget() const { return target_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Area { none, overview, detail, scrollBar };
    void track(QPointF pos);
    void paintOverview(QPainter& p, const QRectF& r);
    void paintDetail(QPainter& p, const QRectF& r);
    void paintScrollBar(QPainter& p, const QRectF& r);
    std::pair<double, double> selectionX(double width) const;

    QPointer<PrepareModel> model_;
    Area area_ = Area::none;
    double pressX_ = 0;
    std::optional<WaveformStrip::Target> target_;
};

} // namespace vt
