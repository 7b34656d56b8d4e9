#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace vt {

// The small monochrome symbols of the status item and its menu, drawn by our own code
// in one colour (dark on a light panel, light on a dark one). Known names:
// "person.crop.circle.badge.exclamationmark", "record.circle", "mic.slash",
// "pause.circle", "exclamationmark.circle", "waveform.circle",
// "exclamationmark.triangle.fill". An unknown name gives a null image.
struct SymbolIcon {
    static QImage image(const QString& name, const QColor& color, int size = 18);
    // The image's text for assistive tools is kept in its "description" text key.
    static QImage described(QImage image, const QString& description);
    static QString description(const QImage& image);
};

} // namespace vt
