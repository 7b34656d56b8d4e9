#pragma once

#include <QProxyStyle>

class QScrollBar;

namespace vt {

// A slim scroll bar for long painted lists: a plain track and a rounded handle, no arrow
// buttons. It repaints on every scroll step and while playback follows the transcript;
// the track and the handle's body are opaque fills of whole pixels, which the raster
// engine writes directly, where a gradient or a translucent outline as tall as the list is
// blended row by row and handed to Qt's thread pool on every paint. Other controls are
// drawn by the application's style.
class SlimScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    SlimScrollBarStyle();

    // Gives the bar a style of its own (owned by the bar).
    static void apply(QScrollBar* bar);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

    static constexpr int extent = 12;
    static constexpr int minimumHandle = 28;
};

} // namespace vt
