#include "Vellumtape/StatusItem/LevelBarIcon.h"

#include "VellumtapeCore/StatusItem/StatusItemRules.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace vt {

QImage LevelBarIcon::image(float level, const PanelContrast::Ink& ink, int pixels) {
    static QHash<int, QImage> cache;
    static PanelContrast::Ink cachedInk;
    if (ink != cachedInk) { // a panel that changed its shade
        cache.clear();
        cachedInk = ink;
    }
    const int step = StatusItemRules::levelStep(level);
    const int key = pixels * 100 + step;
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, draw(step, ink, pixels));
    return *it;
}

QImage LevelBarIcon::draw(int step, const PanelContrast::Ink& ink, int pixels) {
    QImage img(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn at its size, not scaled from the small one: the track keeps its edges.
    p.scale(pixels / double(size), pixels / double(size));
    const QRectF track(6.5, 1.5, 5, 15);
    QPainterPath path;
    path.addRoundedRect(track, 2.5, 2.5);
    // The track stays legible against the panel when the bar is empty (silence).
    p.fillPath(path, ink.faint);
    if (step >= 1) {
        p.save();
        p.setClipPath(path);
        const qreal h = 15.0 * step / 24;
        p.fillRect(QRectF(track.left(), track.bottom() - h, track.width(), h), ink.full);
        p.restore();
    }
    p.end();
    img.setText(QStringLiteral("description"), QStringLiteral("마이크 입력 크기"));
    return img;
}

} // namespace vt
