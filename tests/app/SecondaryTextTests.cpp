#include "tests/app/DesktopPalettes.h"
#include "Vellumtape/Widgets/ColorContrast.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vt;

namespace {

using Desktop = test::DesktopPalette;
const auto& desktops = test::desktopPalettes;
QPalette paletteOf(const Desktop& d) { return d.palette(); }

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
        EXPECT_GE(ColorContrast::ratio(test::farthestFrom(shot, d.window), d.window), 4.5);
    }
    QApplication::setPalette(before);
}
