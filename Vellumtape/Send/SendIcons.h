#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace vt {

// Small drawn icons in place of the system symbols the send windows name ("doc.text",
// "waveform", "sparkle", "gearshape", "checkmark.circle", "exclamationmark.triangle").
struct SendIcons {
    static QIcon icon(const QString& symbol, const QColor& color, int size = 11);
};

} // namespace vt
