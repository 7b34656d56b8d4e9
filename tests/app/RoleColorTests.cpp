#include "tests/app/DesktopPalettes.h"
#include "Vellumtape/Widgets/ColorContrast.h"
#include "Vellumtape/Widgets/RoleColor.h"
#include "Vellumtape/Widgets/RoleText.h"
#include "Platform/StatusItem/StatusItem.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace vt;
using Role = RoleColor::Role;

namespace {

using Desktop = test::DesktopPalette;
const auto& desktops = test::desktopPalettes;
QPalette paletteOf(const Desktop& d) { return d.palette(); }

const Role roles[] = {Role::secondary, Role::warning, Role::success, Role::failure, Role::link};

double hueDistance(const QColor& a, const QColor& b) {
    const double d = std::abs(a.hslHueF() - b.hslHueF());
    return std::min(d, 1 - d) * 360;
}

} // namespace

// Every role on every palette: opaque, 4.5:1 against the window and the views, in its own
// hue (an orange stays orange), unchanged where its hue already reads, and the same for
// both groups a window shows. The fixed colours the windows used fall short on light ones.
TEST(RoleColor, EveryRoleReadsOnEveryPaletteInItsOwnHue) {
    for (const Desktop& d : desktops)
        for (const Role role : roles) {
            SCOPED_TRACE(std::string(d.name) + " role " + std::to_string(int(role)));
            const QPalette p = paletteOf(d);
            const QColor hue = RoleColor::hue(role, p);
            const QColor c = RoleColor::of(role, p);
            EXPECT_EQ(c.alpha(), 255);
            EXPECT_GE(ColorContrast::ratio(c, d.window), 4.5);
            EXPECT_GE(ColorContrast::ratio(c, d.base), 4.5);
            EXPECT_EQ(RoleColor::of(role, p, QPalette::Inactive), c);
            if (role == Role::secondary) {
                EXPECT_LT(ColorContrast::ratio(c, d.window), ColorContrast::ratio(d.text, d.window) * 0.85);
                continue;
            }
            if (c != Qt::black && c != Qt::white) {
                EXPECT_LE(hueDistance(c, hue), 3.0);
            }
            if (ColorContrast::ratio(hue, d.window) >= 4.6 && ColorContrast::ratio(hue, d.base) >= 4.6) {
                EXPECT_EQ(c, hue);
            }
        }
    for (const QColor fixed : {QColor(0xE6, 0x7E, 0x22), QColor(0xE6, 0x7E, 0x00), QColor(0x2E, 0x9E, 0x4F),
                               QColor(40, 160, 70), QColor(52, 168, 83), QColor(0x00, 0x7A, 0xFF)})
        EXPECT_LT(ColorContrast::ratio(fixed, Qt::white), 4.5) << fixed.name().toStdString();
}

// A text on a tinted fill reads against the fill as it shows over the window (a calendar
// event's block at 28 %, a badge at 12 %); a white title on a solid fill gets a fill dark
// enough for it; a mark that is no text reaches 3:1.
TEST(RoleColor, ReadsOnFillsAndMarksShow) {
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(d.name);
        const QPalette p = paletteOf(d);
        for (const double alpha : {0.12, 0.28, 0.6}) {
            QColor fill = d.highlight;
            fill.setAlphaF(float(alpha));
            const QColor shown = ColorContrast::over(fill, d.window);
            for (const Role role : roles) {
                EXPECT_GE(ColorContrast::ratio(RoleColor::on(role, p, fill), shown), 4.5) << alpha << " " << int(role);
                EXPECT_EQ(RoleColor::on(role, p, shown), RoleColor::on(role, p, fill)); // opaque or not, the same ground
            }
        }
        const QColor under = RoleColor::fillUnder(d.highlight);
        EXPECT_GE(ColorContrast::ratio(Qt::white, under), 4.5);
        EXPECT_LE(hueDistance(under, d.highlight), 3.0);
        const QColor faint(0x80, 0x80, 0x80, 60);
        EXPECT_GE(ColorContrast::ratio(RoleColor::mark(faint, d.window), d.window), 3.0);
    }
    // The placeholder of an empty field, black at half strength on Breeze Dark, reads.
    for (const Desktop& d : desktops) {
        QPalette p = paletteOf(d);
        p.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
        const QColor placeholder = RoleColor::withReadablePlaceholder(p).color(QPalette::PlaceholderText);
        EXPECT_GE(ColorContrast::ratio(placeholder, d.base), 4.5) << d.name;
        EXPECT_LT(ColorContrast::ratio(placeholder, d.base), ColorContrast::ratio(d.text, d.base)) << d.name;
    }
    // A colour no lightness can lift far enough: the farthest there is.
    EXPECT_EQ(RoleColor::readable(QColor(0x80, 0x80, 0x80), {QColor(0x77, 0x77, 0x77)}, 21), QColor(Qt::black));
}

// Labels of each role follow a palette switched while they show (Breeze to Breeze Dark and
// back), a translucent tint behind them counts as it shows, a label under a disabled row
// still reads, and on screen their glyphs read at 4.5:1.
TEST(RoleColor, LabelsFollowThePaletteAndReadOnScreen) {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(paletteOf(desktops[0]));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* row = new QWidget;
    auto* rowColumn = new QVBoxLayout(row);
    row->setAutoFillBackground(true);
    column->addWidget(row);
    QList<std::pair<QLabel*, Role>> labels;
    for (const Role role : roles) {
        auto* label = new QLabel(QStringLiteral("미리보기 전사 실패 13:50"));
        QFont f = label->font();
        f.setPixelSize(18);
        label->setFont(f);
        rowColumn->addWidget(label);
        RoleText::apply(label, role);
        labels.append({label, role});
    }
    row->setEnabled(false);
    window.show();

    for (const Desktop& d : {desktops[0], desktops[1], desktops[0], desktops[2]}) {
        SCOPED_TRACE(d.name);
        QApplication::setPalette(paletteOf(d));
        // A tint of the accent behind the row, as a banner has.
        QPalette tinted = row->palette();
        QColor tint = d.highlight;
        tint.setAlphaF(0.15f);
        tinted.setColor(QPalette::Window, tint);
        row->setPalette(tinted);
        QCoreApplication::sendPostedEvents(); // the widgets hear of it through posted events
        const QColor ground = ColorContrast::over(tint, d.window);
        const QImage screen = window.grab().toImage();
        for (const auto& [label, role] : labels) {
            SCOPED_TRACE(int(role));
            EXPECT_GE(ColorContrast::ratio(label->palette().color(QPalette::Disabled, QPalette::WindowText), ground), 4.5);
            const QImage shot = screen.copy(QRect(label->mapTo(&window, QPoint(0, 0)), label->size()));
            const QColor shownGround = shot.pixelColor(0, 0);
            EXPECT_LE(ColorContrast::ratio(shownGround, ground), 1.05); // the ground is the tint as shown
            EXPECT_GE(ColorContrast::ratio(test::farthestFrom(shot, shownGround), shownGround), 4.5);
        }
    }
    QApplication::setPalette(before);
}

// The tray menu's disabled first line (why nothing records yet) is read: drawn by the style
// the desktops give Qt programs, on each palette whose disabled text is as faint as the
// desktops make it (Fusion's #bebebe on its white menu), it reads at 4.5:1 once the menu
// takes the rule's palette, and stays quieter than a line that can be chosen. Without it
// the same menu shows it below 2.5:1.
TEST(RoleColor, AMenusDisabledLineReadsInTheStylesOwnDrawing) {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    for (const Desktop& d : desktops) {
        QPalette faded = paletteOf(d);
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            QColor faint = d.text;
            faint.setAlphaF(0.25f);
            faded.setColor(QPalette::Disabled, role, ColorContrast::over(faint, d.base));
        }
        faded.setColor(QPalette::Light, d.window.lighter(150)); // as QPalette derives it from the window
        for (const bool ruled : {false, true}) {
            SCOPED_TRACE(std::string(d.name) + (ruled ? " with the rule" : " as the desktop gives it"));
            QMenu menu;
            menu.setStyle(fusion.get());
            menu.setPalette(ruled ? RoleColor::withReadableDisabled(faded) : faded);
            QFont f = menu.font();
            f.setPixelSize(16);
            menu.setFont(f);
            QAction* line = menu.addAction(QStringLiteral("로그인해야 녹음이 시작됩니다"));
            line->setEnabled(false);
            QAction* choice = menu.addAction(QStringLiteral("Google 계정으로 로그인…"));
            menu.ensurePolished();
            menu.resize(menu.sizeHint());
            const QImage shot = menu.grab().toImage();
            const auto ratioOf = [&](QAction* action) {
                const QImage row = shot.copy(menu.actionGeometry(action).adjusted(4, 1, -4, -1)); // inside the frame
                const QColor ground = StatusItem::commonestColor(row);
                return ColorContrast::ratio(test::farthestFrom(row, ground), ground);
            };
            const double disabled = ratioOf(line), enabled = ratioOf(choice);
            if (ruled) {
                EXPECT_GE(disabled, 4.5);
                EXPECT_LT(disabled, enabled);
            } else {
                EXPECT_LT(disabled, 2.5);
            }
        }
    }
}
