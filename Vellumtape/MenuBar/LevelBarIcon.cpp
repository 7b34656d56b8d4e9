/*
 * Paints the level icon and keeps each finished image for the next request. A level becomes a
 * step, the step is looked up in the cache, and a step not found there is drawn and stored. The
 * cache holds the images of one ink at a time and has no lock, so the calls must come from one
 * thread.
 */
#include "MenuBar/LevelBarIcon.h"

#include "MenuBar/StatusItemRules.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace vt {

QImage LevelBarIcon::image(float level, const PanelContrast::Ink& ink) {
    static QHash<int, QImage> cache;
    static PanelContrast::Ink cachedInk;
    if (ink != cachedInk) { // a panel that changed its shade
        cache.clear();
        cachedInk = ink;
    }
    const int step = StatusItemRules::levelStep(level);
    auto it = cache.find(step);
    if (it == cache.end()) it = cache.insert(step, draw(step, ink));
    return *it;
}

QImage LevelBarIcon::draw(int step, const PanelContrast::Ink& ink) {
    QImage img(18, 18, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(6.5, 1.5, 5, 15);
    QPainterPath path;
    path.addRoundedRect(track, 2.5, 2.5);
    // The track stays legible against the panel when the bar is empty (silence).
    p.fillPath(path, ink.faint);
    if (step >= 1) {
        p.save();
        p.setClipPath(path);
        // The track is 15 high, so step 12 of 24 gives a bar of 7.5; the clip path rounds its
        // lower corners.
        const qreal h = 15.0 * step / 24;
        p.fillRect(QRectF(track.left(), track.bottom() - h, track.width(), h), ink.full);
        p.restore();
    }
    p.end();
    img.setText(QStringLiteral("description"), QStringLiteral("마이크 입력 크기"));
    return img;
}

} // namespace vt
