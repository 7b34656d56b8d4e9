/*
 * Draws each text twice on equal blank images, once through QPainter::drawText and once through
 * TextLayoutCache::draw, and expects the two images to be identical. The painter is the reference,
 * so a test here holds no stored pictures or positions. The cache's size tells whether a text was
 * kept as laid-out lines or handed on to the painter.
 */
#include "Vellumtape/Widgets/TextLayoutCache.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The fill is needed because a new QImage has uninitialised pixels, which would make the
// comparison of two canvases meaningless.
QImage canvas() {
    QImage image(360, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

QFont textFont() {
    QFont font;
    font.setPointSizeF(11);
    return font;
}

// What the painter draws for a word-wrapped text, and what the cache draws for it.
QImage painted(const QString& text, const QRectF& rect) {
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(textFont());
    p.drawText(rect, Qt::TextWordWrap, text);
    return image;
}

QImage cached(vt::TextLayoutCache& cache, const QString& text, const QRectF& rect) {
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // No font is set on this painter: the cache has to bring its own, given in its constructor or
    // through setFont().
    cache.draw(p, rect, text);
    return image;
}

} // namespace

TEST(TextLayoutCacheTest, DrawsWhatThePainterDrawsForAWrappedText) {
    const struct {
        const char* what;
        QString text;
        QRectF rect;
        bool kept = true; // drawn from kept lines, not handed to the painter
    } cases[] = {
        {"one short line", QStringLiteral("좋습니다."), {8, 6, 300, 180}},
        {"Hangul wrapped over lines",
         QStringLiteral("지난주에 말씀드린 일정대로라면 다음 달 초에는 출시가 가능할 것 같습니다. 다만 QA 쪽 인력이 부족해서 조금 "
                        "밀릴 수도 있습니다."),
         {12.5, 4, 180, 190}},
        {"more lines than the rectangle holds", QStringLiteral("고객사에서 들어온 요청 중에 우선순위가 높은 것부터 정리해서 공유드리겠습니다."),
         {10, 10, 150, 22}},
        {"a word wider than the line", QStringLiteral("https://example.com/a/very/long/path/without/any/break 끝"), {4, 4, 90, 190}},
        {"mixed scripts and spaces", QStringLiteral("Sprint  review — שלום 세계 مرحبا 42%"), {20, 30, 120, 160}},
        {"a line end, drawn by the painter", QStringLiteral("첫 줄\n둘째 줄\t끝"), {4, 4, 200, 190}, false},
        {"right to left, drawn by the painter", QStringLiteral("שלום עולם, זה טקסט ארוך שנשבר לשורות"), {4, 4, 120, 190}, false},
    };
    vt::TextLayoutCache cache(textFont());
    for (const auto& c : cases) {
        const QImage expected = painted(c.text, c.rect);
        // One cache serves all the rows, so a row is judged by growth and not by the total size.
        const qsizetype before = cache.size();
        EXPECT_EQ(cached(cache, c.text, c.rect), expected) << c.what;
        // Compares two truth values, so a row with kept == false fails if the cache did grow by
        // one.
        EXPECT_EQ(cache.size() == before + 1, c.kept) << c.what;
        // Drawn again from the kept lines, and at another place.
        EXPECT_EQ(cached(cache, c.text, c.rect), expected) << c.what << ", again";
        // Only the position changes, for example from (8, 6) to (11, 13) at the same 300 by 180.
        const QRectF moved = c.rect.translated(3, 7);
        EXPECT_EQ(cached(cache, c.text, moved), painted(c.text, moved)) << c.what << ", moved";
    }
}

TEST(TextLayoutCacheTest, KeepsAtMostItsCapacityAndLaysOutAgainForAnotherWidthOrFont) {
    vt::TextLayoutCache cache(textFont(), 4);
    // Ten different texts go into a cache of four. The bound is checked after each draw, so it has
    // to hold while entries are being replaced, from the fifth text on, and not just at the end.
    for (int i = 0; i < 10; ++i) {
        const QString text = QStringLiteral("발화 %1번, 조금 긴 문장으로 줄을 넘깁니다").arg(i);
        const QRectF rect(4, 4, 120, 190);
        EXPECT_EQ(cached(cache, text, rect), painted(text, rect)) << i;
        EXPECT_LE(cache.size(), 4);
    }
    const QString text = QStringLiteral("같은 글이 다른 폭에서는 다르게 나뉩니다");
    EXPECT_EQ(cached(cache, text, {4, 4, 200, 190}), painted(text, {4, 4, 200, 190}));
    // Same text, now 70 wide instead of 200: reusing the lines broken for 200 would give a
    // different image.
    EXPECT_EQ(cached(cache, text, {4, 4, 70, 190}), painted(text, {4, 4, 70, 190}));

    QFont bigger = textFont();
    bigger.setPointSizeF(15);
    cache.setFont(bigger);
    // Entries hold lines laid out for the old font, so setFont() has to drop them all at once,
    // before the next draw.
    EXPECT_EQ(cache.size(), 0);
    QImage expected = canvas();
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setFont(bigger);
        p.drawText(QRectF(4, 4, 200, 190), Qt::TextWordWrap, text);
    }
    EXPECT_EQ(cached(cache, text, {4, 4, 200, 190}), expected);
}
