/*
 * Checks a vertical scroll bar style in three ways: the rectangles it reports, its response to the
 * mouse and the pixels it paints. The tests build a Bar, which applies the style to a real
 * QScrollBar with a chosen range, page and value on a 500-pixel track. Geometry is read back
 * through Bar::rect, so the mouse and paint tests aim at the handle where the style itself places
 * it.
 */
#include "Vellumtape/Widgets/SlimScrollBarStyle.h"

#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Bar {
    QScrollBar bar{Qt::Vertical};
    explicit Bar(int maximum, int page, int value, int height = 500) {
        vt::SlimScrollBarStyle::apply(&bar);
        // The range goes in before the value, because QScrollBar clamps a value to its current
        // range and the default maximum is 99.
        bar.setRange(0, maximum);
        bar.setPageStep(page);
        bar.setValue(value);
        bar.resize(vt::SlimScrollBarStyle::extent, height);
    }
    // Asks the style directly, with an option filled by hand from the bar's present state, since
    // QScrollBar's own initStyleOption is protected. A rectangle is therefore stale once the value
    // changes.
    QRect rect(QStyle::SubControl sub) const {
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = bar.orientation();
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, sub, &bar);
    }
};

} // namespace

TEST(SlimScrollBarStyleTest, TheHandleShowsThePageAndPlaceWithoutArrowButtons) {
    const struct {
        const char* what;
        int maximum, page, value;
        // Expected pixels: the height is 500 * 500 / (1500 + 500) = 125, which leaves 375 of
        // travel, so value 750 puts the top at 187.5, hence the tolerance of 1 below.
        int top, height;
    } cases[] = {
        {"a page of four at the start", 1500, 500, 0, 0, 125},
        {"the end", 1500, 500, 1500, 375, 125},
        {"the middle", 1500, 500, 750, 188, 125},
        {"a long list keeps a handle that can be grabbed", 1'000'000, 500, 0, 0, vt::SlimScrollBarStyle::minimumHandle},
        {"the end of a long list", 1'000'000, 500, 1'000'000, 500 - vt::SlimScrollBarStyle::minimumHandle,
         vt::SlimScrollBarStyle::minimumHandle},
    };
    for (const auto& c : cases) {
        Bar b(c.maximum, c.page, c.value);
        const QRect handle = b.rect(QStyle::SC_ScrollBarSlider);
        EXPECT_NEAR(handle.top(), c.top, 1) << c.what;
        EXPECT_EQ(handle.height(), c.height) << c.what;
        // The handle and the two page areas must fill the track with no gap or overlap.
        EXPECT_EQ(b.rect(QStyle::SC_ScrollBarSubPage).height() + handle.height() + b.rect(QStyle::SC_ScrollBarAddPage).height(), 500)
            << c.what;
        EXPECT_TRUE(b.rect(QStyle::SC_ScrollBarAddLine).isEmpty()) << c.what;
        EXPECT_TRUE(b.rect(QStyle::SC_ScrollBarSubLine).isEmpty()) << c.what;
    }
}

TEST(SlimScrollBarStyleTest, PressesOnTheTrackPageAndTheHandleDrags) {
    Bar b(1500, 500, 0);
    b.bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.bar));
    // Below the handle: a page down, as with the application's own style.
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(6, 400));
    EXPECT_EQ(b.bar.value(), 500);
    // The handle follows the pointer: a quarter of the track is a quarter of the range.
    const QPoint grab = b.rect(QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&b.bar, grab + QPoint(0, 125));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, grab + QPoint(0, 125));
    // 125 of the 375 pixels of travel is a third of 1500, so 500 is added to the 500 already
    // reached.
    EXPECT_NEAR(b.bar.value(), 1000, 5);
}

TEST(SlimScrollBarStyleTest, PaintsAPlainTrackAndAnOpaqueHandle) {
    Bar b(1500, 500, 750);
    QImage image(b.bar.size(), QImage::Format_ARGB32_Premultiplied);
    // A colour unlike the track exposes any pixel left unpainted.
    image.fill(Qt::red);
    b.bar.render(&image);
    const QRect handle = b.rect(QStyle::SC_ScrollBarSlider);
    const QColor track = b.bar.palette().color(QPalette::Base);
    EXPECT_EQ(image.pixelColor(6, 10), track);
    EXPECT_EQ(image.pixelColor(6, 490), track);
    const QColor middle = image.pixelColor(handle.center());
    EXPECT_NE(middle, track);
    EXPECT_EQ(middle.alpha(), 255);
    // A bar with nothing to scroll shows the track alone.
    Bar still(0, 500, 0);
    QImage empty(still.bar.size(), QImage::Format_ARGB32_Premultiplied);
    still.bar.render(&empty);
    EXPECT_EQ(empty.pixelColor(6, 250), track);
}
