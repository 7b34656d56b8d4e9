/*
 * Paints the captions above the segment list and answers tooltips for them. The captions are drawn
 * rather than built as child widgets, so painting and hit testing share one set of x positions,
 * and a column moved there moves in both. The left columns are fixed, while the rail is measured
 * from the right edge and the preview column takes what lies between.
 */
#include "Vellumtape/Prepare/SegmentListHeader.h"

#include "Vellumtape/Prepare/SegmentListPaint.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace vt {

namespace {

// x extents of the items, left to right; the last is measured from the right edge.
constexpr double calendarRight = 107, timeRight = 147, firstDivider = 156, soundLeft = 157, soundRight = 207,
                 secondDivider = 211, previewLeft = 212, railWidth = 34, railTrailing = 12;

} // namespace

SegmentListHeader::SegmentListHeader(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFont(SegmentListPaint::font(11));
}

QSize SegmentListHeader::sizeHint() const { return {688, int(std::ceil(QFontMetricsF(font()).height())) + 3}; }

// The tests run from left to right, so the time test can rely on x being at least 107. Gaps such
// as 147 to 157 give an empty text.
QString SegmentListHeader::toolTipAt(double x) const {
    if (x < calendarRight) return QStringLiteral("이 시간에 잡혀 있던 회의입니다. 바를 누르면 그 회의 시간이 선택됩니다.");
    if (x < timeRight) return QStringLiteral("5분마다 찍히는 눈금입니다. 오른쪽 행과 줄이 맞습니다.");
    if (x >= soundLeft && x < soundRight) return QStringLiteral("소리 세기입니다. 클릭하면 그 자리부터 들립니다.");
    // At a width of 688 the rail starts at 642. Its tooltip zone begins 20 px earlier, at 622,
    // because the caption is wider than the rail; the preview zone ends there.
    const double railLeft = width() - railTrailing - railWidth;
    if (x >= railLeft - 20 && x < width() - railTrailing)
        return QStringLiteral("체크를 클릭하면 그 행이 선택/해제되고, 드래그하면 여러 행을 한 번에 바꿉니다.");
    if (x >= previewLeft && x < railLeft - 20)
        return QStringLiteral("구간을 고르기 위한 대략적 글입니다. 회의록은 이 글로 만들지 않습니다. "
                              "문장을 클릭하면 그 자리부터 들립니다.");
    return {};
}

bool SegmentListHeader::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos().x());
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), plainToolTip(tip), this);
        // Handled here in both cases, so the base class does not look for a widget tooltip as
        // well.
        return true;
    }
    return QWidget::event(event);
}

void SegmentListHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 3 px that sizeHint() adds stay free below the captions.
    const double h = height() - 3;
    p.setFont(font());
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = SecondaryText::color(palette());
    p.setPen(secondary);
    const double iconSize = 9;
    SegmentListPaint::calendarIcon(p, QRectF(11, (h - iconSize) / 2, iconSize, iconSize), secondary);
    p.drawText(QRectF(11 + iconSize + 3, 0, calendarRight - 11 - iconSize - 3, h), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("캘린더"));
    p.drawText(QRectF(calendarRight, 0, timeRight - calendarRight, h), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("시간"));
    const QColor divider = SegmentListPaint::alpha(text, 0.12);
    p.fillRect(QRectF(firstDivider, (h - 14) / 2, 1, 14), divider);
    p.fillRect(QRectF(secondDivider, (h - 14) / 2, 1, 14), divider);
    p.drawText(QRectF(soundLeft, 0, soundRight - soundLeft, h), Qt::AlignCenter, QStringLiteral("∿ 소리"));
    p.drawText(QRectF(previewLeft + 3, 0, width() - previewLeft, h), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("미리보기 전사 — 클릭해 듣기"));
    const QString rail = QStringLiteral("선택(1분씩)");
    const double natural = QFontMetricsF(font()).horizontalAdvance(rail);
    const double right = width() - railTrailing;
    // The right edge is fixed and the box grows to the left when the caption needs more than the
    // rail's 34 px.
    p.drawText(QRectF(right - std::max(natural, railWidth), 0, std::max(natural, railWidth), h),
               Qt::AlignRight | Qt::AlignVCenter, rail);
}

} // namespace vt
