/*
 * Picks the picture for a status icon: the level icon comes from LevelBarIcon, the others are
 * symbols drawn in the ink's full colour and cached here. Reuse keeps QImage::cacheKey() the same,
 * by which StatusItemController::showIcon() skips an unchanged icon.
 */
#include "Vellumtape/StatusItem/StatusIcons.h"

#include "Vellumtape/StatusItem/LevelBarIcon.h"
#include "Platform/StatusItem/SymbolIcon.h"

#include <QHash>

namespace vt {

QString StatusIcons::symbolName(StatusIcon icon) {
    switch (icon) {
    case StatusIcon::signIn: return QStringLiteral("person.crop.circle.badge.exclamationmark");
    case StatusIcon::manualRecording: return QStringLiteral("record.circle");
    case StatusIcon::manualOnly: return QStringLiteral("mic.slash");
    case StatusIcon::paused: return QStringLiteral("pause.circle");
    case StatusIcon::error: return QStringLiteral("exclamationmark.circle");
    case StatusIcon::busy: return QStringLiteral("waveform.circle");
    case StatusIcon::level: break;
    }
    return {};
}

QImage StatusIcons::image(StatusIcon icon, float level, const PanelContrast::Ink& ink, int pixels) {
    if (icon == StatusIcon::level) return LevelBarIcon::image(level, ink, pixels);
    const QColor& color = ink.full;
    // Symbols are drawn once per colour and kept, so an unchanged icon is the same image.
    static QHash<QString, QImage> cache;
    // Holds all that the picture depends on; the level plays no part. Opaque white at 18 pixels
    // gives "pause.circle#ffffffff18", and the fixed length of the colour keeps it apart from the
    // size.
    const QString key = symbolName(icon) + color.name(QColor::HexArgb) + QString::number(pixels);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, SymbolIcon::described(SymbolIcon::image(symbolName(icon), color, pixels),
                                                     StatusItemRules::accessibilityDescription(icon)));
    return *it;
}

} // namespace vt
