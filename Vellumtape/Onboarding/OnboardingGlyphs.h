#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace vt {

// The small line symbols of the onboarding pictures, drawn by our own code in one colour.
// Names: "person.crop.circle.badge.checkmark", "checkmark.circle", "paperplane",
// "waveform.badge.mic", "record.circle", "calendar", "arrow.left", "chevron.right",
// "arrow.up.doc", "text.bubble", "folder", "cursorarrow", "questionmark.square.dashed",
// "mic", "speaker.wave.2", "menubar.rectangle", "hand.tap". Another name draws a ring.
namespace OnboardingGlyphs {
void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);
QPixmap pixmap(const QString& name, int size, const QColor& color);
} // namespace OnboardingGlyphs

} // namespace vt
