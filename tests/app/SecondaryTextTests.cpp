#include "Widgets/ColorContrast.h"
#include "Widgets/SecondaryText.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vt;

namespace {

// The palettes the program meets, as Qt 6.4 reads them: Plasma's colour schemes (Qt's own
// KDE theme reads kdeglobals), and Fusion's where Qt has no theme of the desktop's (GNOME in
// either style, Xfce, a bare X session). Placeholder: what the palette gives that role.
struct Desktop {
    const char* name;
    QColor text, window, base, placeholder;
};

const Desktop desktops[] = {
    {"Breeze", QColor(0x23, 0x26, 0x29), QColor(0xef, 0xf0, 0xf1), QColor(0xff, 0xff, 0xff), QColor(0, 0, 0, 128)},
    {"Breeze Dark", QColor(0xfc, 0xfc, 0xfc), QColor(0x2a, 0x2e, 0x32), QColor(0x1b, 0x1e, 0x20), QColor(0, 0, 0, 128)},
    {"Fusion (GNOME, Xfce, X11)", QColor(0x00, 0x00, 0x00), QColor(0xef, 0xef, 0xef), QColor(0xff, 0xff, 0xff),
     QColor(0, 0, 0, 128)},
    {"Adwaita", QColor(0x2e, 0x34, 0x36), QColor(0xf6, 0xf5, 0xf4), QColor(0xff, 0xff, 0xff), QColor(0x2e, 0x34, 0x36, 128)},
    {"Adwaita dark", QColor(0xee, 0xee, 0xec), QColor(0x35, 0x35, 0x35), QColor(0x2d, 0x2d, 0x2d),
     QColor(0xee, 0xee, 0xec, 128)},
    {"High contrast", QColor(0xff, 0xff, 0xff), QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00), QColor(0xc0, 0xc0, 0xc0)},
};

QPalette paletteOf(const Desktop& d) {
    QPalette p;
    p.setColor(QPalette::WindowText, d.text);
    p.setColor(QPalette::Text, d.text);
    p.setColor(QPalette::Window, d.window);
    p.setColor(QPalette::Base, d.base);
    p.setColor(QPalette::PlaceholderText, d.placeholder);
    return p;
}

// The colour of `image` farthest from `ground`: what a glyph's core shows on screen.
QColor farthestFrom(const QImage& image, const QColor& ground) {
    QColor best = ground;
    double ratio = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (const double r = ColorContrast::ratio(c, ground); r > ratio) {
                ratio = r;
                best = c;
            }
        }
    return best;
}

} // namespace

// On every palette the secondary colour reads at 4.5:1 against the window and the views,
// stays quieter than the text, and is the same colour for both groups a window shows.
// The placeholder colour, which the labels used before, fails on Breeze Dark.
TEST(SecondaryText, ReadsOnEveryPaletteAndStaysQuieterThanText) {
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(d.name);
        const QPalette p = paletteOf(d);
        const QColor c = SecondaryText::color(p);
        EXPECT_EQ(c.alpha(), 255);
        EXPECT_GE(ColorContrast::ratio(c, d.window), 4.5);
        EXPECT_GE(ColorContrast::ratio(c, d.base), 4.5);
        EXPECT_LT(ColorContrast::ratio(c, d.window), ColorContrast::ratio(d.text, d.window) * 0.85);
        EXPECT_EQ(SecondaryText::color(p, QPalette::Inactive), c);
    }
    const Desktop& dark = desktops[1];
    EXPECT_LT(ColorContrast::ratio(ColorContrast::over(dark.placeholder, dark.window), dark.window), 1.5);
}

// A text colour that itself reads poorly is not faded further but made to read; no
// background: the text.
TEST(SecondaryText, MakesAPoorTextReadInsteadOfFadingIt) {
    const QColor grey(0x80, 0x80, 0x80), ground(0x60, 0x60, 0x60);
    EXPECT_GE(ColorContrast::ratio(SecondaryText::mixed(grey, {ground}), ground), 4.5);
    EXPECT_EQ(SecondaryText::mixed(grey, {}), grey);
}

// A label made secondary follows the palette it inherits (a theme switched while the
// window is open), keeps a colour its owner sets afterwards, reads the same when disabled
// (a label is no control), and leaves placeholders to the palette; on screen its glyphs
// read at 4.5:1.
TEST(SecondaryText, LabelFollowsThePaletteAndShowsOnScreen) {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(paletteOf(desktops[0]));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* time = new QLabel(QStringLiteral("05:17 발화 5 · 화자 2"));
    auto* accented = new QLabel(QStringLiteral("지금"));
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("이름"));
    column->addWidget(time);
    column->addWidget(accented);
    column->addWidget(field);
    SecondaryText::apply(time);
    SecondaryText::apply(accented);
    SecondaryText::apply(field);
    QPalette own = accented->palette();
    own.setColor(QPalette::WindowText, QColor(0x00, 0x7a, 0xff));
    accented->setPalette(own);

    for (const Desktop& d : desktops) {
        SCOPED_TRACE(d.name);
        QApplication::setPalette(paletteOf(d));
        QCoreApplication::sendPostedEvents(); // the widgets hear of it through posted events
        const QColor c = SecondaryText::color(paletteOf(d));
        EXPECT_EQ(time->palette().color(QPalette::WindowText), c);
        EXPECT_EQ(time->palette().color(QPalette::Inactive, QPalette::WindowText), c);
        EXPECT_EQ(time->palette().color(QPalette::Disabled, QPalette::WindowText), c);
        EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), d.placeholder);
        EXPECT_EQ(accented->palette().color(QPalette::WindowText), QColor(0x00, 0x7a, 0xff));

        QFont f = time->font();
        f.setPixelSize(18);
        time->setFont(f);
        time->adjustSize();
        const QImage shot = time->grab().toImage();
        EXPECT_GE(ColorContrast::ratio(farthestFrom(shot, d.window), d.window), 4.5);
    }
    QApplication::setPalette(before);
}
