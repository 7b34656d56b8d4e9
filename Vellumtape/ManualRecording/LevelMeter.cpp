/*
 * Draws a row of rounded bars that grow taller to the right and light up from the left with the
 * level. The setters ask for a repaint only when the value changed, and paintEvent() turns the
 * level into a count of lit bars.
 */
#include "Vellumtape/ManualRecording/LevelMeter.h"

#include "VellumtapeCore/ManualRecording/ManualRecordPresentation.h"

#include <QPainter>
#include <QPainterPath>

namespace vt {

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) { setFixedSize(76, 16); }

void LevelMeter::setLevel(float level) {
    if (level == level_) return;
    level_ = level;
    update();
}

void LevelMeter::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const int lit = ManualRecordPresentation::litBars(level_);
    QColor off = palette().color(QPalette::WindowText);
    off.setAlphaF(0.25f);
    const QColor on = palette().color(QPalette::Highlight);
    constexpr int barWidth = 5, spacing = 3;
    // The bars plus the gaps between them: five bars give 5 * 5 + 4 * 3 = 37, so in a width of 76
    // the first starts at (76 - 37) / 2 = 19.
    const int total = ManualRecordPresentation::meterBars * barWidth + (ManualRecordPresentation::meterBars - 1) * spacing;
    int x = (width() - total) / 2;
    for (int i = 0; i < ManualRecordPresentation::meterBars; ++i) {
        const int h = 5 + 2 * i;
        QPainterPath path;
        path.addRoundedRect(QRectF(x, height() - h, barWidth, h), 1.5, 1.5);
        p.fillPath(path, i < lit ? on : off);
        x += barWidth + spacing;
    }
}

} // namespace vt
