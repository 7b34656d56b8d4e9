#include "Vellumtape/Widgets/CoachMarks.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

using namespace vt;

TEST(CoachMarks, OnlyActiveTargetsAndTheLaterOneWins) {
    QWidget window;
    window.resize(400, 300);
    auto* a = new QLabel(QStringLiteral("김"), &window);
    auto* b = new QLabel(QStringLiteral("이"), &window);
    a->setGeometry(10, 20, 50, 16);
    b->setGeometry(10, 60, 50, 16);
    CoachAnchors anchors(&window);
    anchors.coachTarget(a, CoachTarget::speakerName, false);
    EXPECT_TRUE(anchors.anchors().isEmpty());
    anchors.coachTarget(a, CoachTarget::speakerName, true);
    anchors.coachTarget(b, CoachTarget::speakerName, true);
    EXPECT_EQ(anchors.anchor(CoachTarget::speakerName), QRect(10, 60, 50, 16));
    anchors.coachTarget(b, CoachTarget::speakerName, false);
    EXPECT_EQ(anchors.anchor(CoachTarget::speakerName), QRect(10, 20, 50, 16));
    EXPECT_FALSE(anchors.anchor(CoachTarget::sendButton));
}

TEST(CoachMarks, BubbleShapeAndPlacement) {
    const QRectF frame(0, 0, 100, 30);
    for (bool onBottom : {true, false}) {
        const BubbleShape shape{onBottom, QSizeF(11, 5), std::nullopt, std::nullopt};
        const QRectF body = shape.body(frame);
        EXPECT_EQ(body.height(), 25);
        EXPECT_EQ(body.top(), onBottom ? 0 : 5);
        const QRectF bounds = shape.path(frame).boundingRect();
        EXPECT_NEAR(bounds.top(), 0, 0.01);
        EXPECT_NEAR(bounds.bottom(), 30, 0.01); // the apex touches the tail's edge
        EXPECT_TRUE(shape.path(frame).contains(QPointF(50, onBottom ? 29 : 1)));
        EXPECT_FALSE(shape.path(frame).contains(QPointF(10, onBottom ? 29 : 1)));
    }
    const QRect area(0, 0, 400, 300);
    const QSize size(100, 30);
    // Centred on the target, 6 px above (tail on bottom) or below.
    EXPECT_EQ(CoachBubble::placement(QRect(100, 100, 40, 20), size, area, true), QPoint(70, 64));
    EXPECT_EQ(CoachBubble::placement(QRect(100, 100, 40, 20), size, area, false), QPoint(70, 126));
    // Near the right edge: pulled left to stay 8 px inside; never pushed right.
    EXPECT_EQ(CoachBubble::placement(QRect(370, 100, 20, 20), size, area, true).x(), 292);
    EXPECT_EQ(CoachBubble::placement(QRect(0, 100, 20, 20), size, area, true).x(), -40);
}

// A bubble pulled in from the window's right edge still points at its target: a button in
// the corner, with the button beside it, would otherwise get the tail.
TEST(CoachMarks, PulledInBubblePointsAtItsTarget) {
    QWidget window;
    window.resize(400, 300);
    auto* bubble = new CoachBubble(QStringLiteral("실전에선 체크하고 [보내기] → Slack DM"), true, &window);
    const QRect button(330, 260, 60, 24);
    bubble->placeAt(button);
    ASSERT_LT(bubble->x() + bubble->width() / 2, button.center().x()); // pulled in
    QImage image(bubble->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bubble->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int inTail = bubble->height() - 4 - 2; // under the body, above the shadow room
    EXPECT_GT(qAlpha(image.pixel(button.center().x() - bubble->x(), inTail)), 200);
    EXPECT_LT(qAlpha(image.pixel(bubble->width() / 2, inTail)), 10);
}

// A bubble goes beside what it points at and off what must stay readable: the right side
// first, then the left, above and below; where nothing is clear, the least covered side.
TEST(CoachMarks, PlacementBesideTheTargetAndClearOfItsNeighbours) {
    using P = CoachPlacement;
    using S = P::Side;
    const QRect area(0, 0, 600, 400);
    const QSize size(120, 24);
    const QRect line(100, 100, 80, 20);
    const QRect wideLine(20, 100, 560, 20);
    const QRect header(0, 0, 600, 90), next(20, 124, 560, 20), third(20, 146, 560, 20);
    struct Case {
        const char* name;
        QRect target;
        QList<QRect> keepClear;
        P::Spot spot;
    };
    for (const Case& c : {Case{"right of a short line", line, {header, next}, {{186, 98}, S::right}},
                          Case{"left where the right runs out of the area", QRect(470, 100, 80, 20), {}, {{344, 98}, S::left}},
                          Case{"above where the right covers a neighbour and the left is out of the area", line,
                               {QRect(190, 95, 100, 30)}, {{80, 70}, S::above}},
                          Case{"above a line as wide as the list", wideLine, {next, third}, {{240, 70}, S::above}},
                          Case{"below it under a header", wideLine, {header, QRect(20, 78, 560, 20)}, {{240, 126}, S::below}},
                          Case{"slid below the lines that follow, clear of them", wideLine, {header, next, third},
                               {{240, 172}, S::below}},
                          Case{"the least covered when nothing is clear within reach", wideLine,
                               {header, next, QRect(20, 146, 560, 240)}, {{240, 70}, S::above}},
                          Case{"slid above a group header, then beside a label in its way, still over the line",
                               wideLine, {QRect(0, 0, 600, 30), QRect(20, 70, 560, 24), QRect(250, 40, 80, 34),
                                          QRect(20, 124, 560, 240)},
                               {{336, 40}, S::above}}}) {
        const P::Spot spot = P::place(c.target, size, area, c.keepClear);
        EXPECT_EQ(spot.side, c.spot.side) << c.name;
        EXPECT_EQ(spot.topLeft, c.spot.topLeft) << c.name;
        EXPECT_FALSE(QRect(spot.topLeft, size).intersects(c.target)) << c.name;
    }
}
