#include "Vellumtape/StatusItem/PanelContrast.h"
#include "Vellumtape/StatusItem/StatusIcons.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace vt;

namespace {

// What the panel shows where the icon is drawn over it (at the host's opacity).
QColor shownAt(const QImage& icon, const QColor& panel, QPoint at, double opacity = 1.0) {
    QImage ground(icon.size(), QImage::Format_RGB32);
    ground.fill(panel);
    QPainter p(&ground);
    p.setOpacity(opacity);
    p.drawImage(0, 0, icon);
    p.end();
    return ground.pixelColor(at);
}

} // namespace

// The measure itself, on figures known from the guidelines' own examples and the issue's
// silent bar on GNOME's black top bar.
TEST(PanelContrast, RatiosOfKnownPairs) {
    struct Case {
        QColor a, b;
        double ratio;
    };
    const Case cases[] = {
        {Qt::white, Qt::black, 21.0},
        {Qt::black, Qt::white, 21.0},
        {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
        {QColor(0x43, 0x43, 0x43), Qt::black, 2.12},
        {QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77), 1.0},
        {QColor(0x00, 0x00, 0xFF), Qt::black, 2.44},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PanelContrast::ratio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString() << " on " << c.b.name().toStdString();
    QColor half = Qt::white;
    half.setAlphaF(0.5f);
    EXPECT_EQ(PanelContrast::over(half, Qt::black), QColor(128, 128, 128));
}

// The level icon on the panels it meets: silent, its empty track stands out from the panel
// by at least 3:1; at full level the bar is the ink and stays apart from the track. Where
// the panel is of a middling shade no faint colour can reach it, and the track goes as far
// as the ink does.
TEST(PanelContrast, TheSilentLevelBarIsLegibleOnLightAndDarkPanels) {
    struct Panel {
        const char* name;
        QColor colour;
        bool dark;
    };
    const Panel panels[] = {
        {"GNOME's top bar", Qt::black, true},
        {"a dark grey panel", QColor(0x30, 0x30, 0x30), true},
        {"a dark blue panel", QColor(0x1E, 0x24, 0x3A), true},
        {"a mid-grey dark panel", QColor(0x60, 0x60, 0x60), true},
        {"a white panel", Qt::white, false},
        {"Adwaita's light grey", QColor(0xF6, 0xF5, 0xF4), false},
        {"trayer's light grey", QColor(0xDC, 0xDA, 0xD5), false},
        {"a pale blue panel", QColor(0xC8, 0xD8, 0xF0), false},
    };
    const QPoint trackMiddle(9, 9);
    for (const Panel& panel : panels) {
        SCOPED_TRACE(panel.name);
        const PanelContrast::Ink ink = PanelContrast::inkFor(panel.colour, panel.dark);
        EXPECT_EQ(ink.full, panel.dark ? QColor(Qt::white) : QColor(Qt::black));
        const QColor silent = shownAt(StatusIcons::image(StatusIcon::level, 0, ink), panel.colour, trackMiddle);
        EXPECT_GE(PanelContrast::ratio(silent, panel.colour), PanelContrast::minimumRatio)
            << silent.name().toStdString() << " on " << panel.colour.name().toStdString();
        const QColor loud = shownAt(StatusIcons::image(StatusIcon::level, 1, ink), panel.colour, trackMiddle);
        EXPECT_EQ(loud, ink.full);
        EXPECT_GE(PanelContrast::ratio(loud, silent), 1.5) << "the bar is lost in its track";
    }
    const QColor middling(0x00, 0x00, 0xFF); // HSL lightness one half: light, with black ink
    const PanelContrast::Ink ink = PanelContrast::inkFor(middling, false);
    EXPECT_EQ(ink.faint, ink.full);
}

// A host that draws icons at an opacity of its own (GNOME's AppIndicator extension, 240 of
// 255) fades the track towards the panel: the ink allows for it, so what the panel shows
// still reads 3:1, silent and with sound, at every size a notifier panel is given.
TEST(PanelContrast, TheSilentBarIsLegibleThroughTheHostsOpacity) {
    struct Case {
        const char* name;
        QColor panel;
        bool dark;
        double opacity;
    };
    const Case cases[] = {
        {"GNOME's bar, the extension's default", Qt::black, true, 240.0 / 255},
        {"GNOME's bar, dimmer still", Qt::black, true, 0.75},
        {"Breeze's light panel", QColor(0xEF, 0xF0, 0xF1), false, 240.0 / 255},
        {"Breeze Dark's panel", QColor(0x2A, 0x2E, 0x32), true, 240.0 / 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelContrast::Ink ink = PanelContrast::inkFor(c.panel, c.dark, c.opacity);
        for (const int size : {18, 22, 32, 64}) {
            SCOPED_TRACE(size);
            const QPoint trackMiddle(size / 2, size / 2);
            const QColor silent = shownAt(StatusIcons::image(StatusIcon::level, 0, ink, size), c.panel, trackMiddle, c.opacity);
            EXPECT_GE(PanelContrast::ratio(silent, c.panel), PanelContrast::minimumRatio)
                << silent.name().toStdString() << " on " << c.panel.name().toStdString();
            const QColor loud = shownAt(StatusIcons::image(StatusIcon::level, 1, ink, size), c.panel, trackMiddle, c.opacity);
            EXPECT_GE(PanelContrast::ratio(loud, c.panel), PanelContrast::minimumRatio);
            EXPECT_GE(PanelContrast::ratio(loud, silent), 1.5) << "the bar is lost in its track";
        }
    }
    // The fault it mends: the ink for an opaque host falls short through the extension's.
    const PanelContrast::Ink opaque = PanelContrast::inkFor(Qt::black, true);
    const QColor faded = shownAt(StatusIcons::image(StatusIcon::level, 0, opaque), Qt::black, QPoint(9, 9), 240.0 / 255);
    EXPECT_LT(PanelContrast::ratio(faded, Qt::black), PanelContrast::minimumRatio);
}
