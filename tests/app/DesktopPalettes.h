#pragma once

#include "Vellumtape/Widgets/ColorContrast.h"

#include <QColor>
#include <QImage>
#include <QPalette>

namespace vt::test {

// The palettes the program meets, as Qt 6.4 reads them: Plasma's colour schemes (Qt's own
// KDE theme reads kdeglobals), and Fusion's where Qt has no theme of the desktop's (GNOME in
// either style, Xfce, a bare X session). The accent is the palette's highlight; the
// placeholder what the palette gives that role.
struct DesktopPalette {
    const char* name;
    QColor text, window, base, highlight, placeholder;

    QPalette palette() const {
        QPalette p;
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::Button, window);
        p.setColor(QPalette::Highlight, highlight);
        p.setColor(QPalette::PlaceholderText, placeholder);
        return p;
    }
};

inline const DesktopPalette desktopPalettes[] = {
    {"Breeze", QColor(0x23, 0x26, 0x29), QColor(0xef, 0xf0, 0xf1), QColor(0xff, 0xff, 0xff), QColor(0x3d, 0xae, 0xe9),
     QColor(0, 0, 0, 128)},
    {"Breeze Dark", QColor(0xfc, 0xfc, 0xfc), QColor(0x2a, 0x2e, 0x32), QColor(0x1b, 0x1e, 0x20), QColor(0x3d, 0xae, 0xe9),
     QColor(0, 0, 0, 128)},
    {"Fusion (GNOME, Xfce, X11)", QColor(0x00, 0x00, 0x00), QColor(0xef, 0xef, 0xef), QColor(0xff, 0xff, 0xff),
     QColor(0x30, 0x8c, 0xc6), QColor(0, 0, 0, 128)},
    {"Adwaita", QColor(0x2e, 0x34, 0x36), QColor(0xf6, 0xf5, 0xf4), QColor(0xff, 0xff, 0xff), QColor(0x35, 0x84, 0xe4),
     QColor(0x2e, 0x34, 0x36, 128)},
    {"Adwaita dark", QColor(0xee, 0xee, 0xec), QColor(0x35, 0x35, 0x35), QColor(0x2d, 0x2d, 0x2d), QColor(0x35, 0x84, 0xe4),
     QColor(0xee, 0xee, 0xec, 128)},
    {"High contrast", QColor(0xff, 0xff, 0xff), QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00), QColor(0x00, 0xff, 0xff),
     QColor(0xc0, 0xc0, 0xc0)},
};

// The colour of `image` farthest from `ground`: what a glyph's core shows on screen.
inline QColor farthestFrom(const QImage& image, const QColor& ground) {
    QColor best = ground;
    double ratio = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); ColorContrast::ratio(c, ground) > ratio) {
                ratio = ColorContrast::ratio(c, ground);
                best = c;
            }
    return best;
}

} // namespace vt::test
