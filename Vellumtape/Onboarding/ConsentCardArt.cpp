/*
 * Draws a small likeness of the consent screen from a list of scopes. rows() turns each scope into
 * a label, a detail and a tick flag; the constructor keeps these rows and works out the fixed
 * height from them; paintEvent() then walks down the card with `y`, adding the same row heights.
 * The two sums must agree, or the last line is cut off or leaves a gap. Rows without a tick share
 * one line, and the buttons stand on the last ticked row's line.
 */
#include "Vellumtape/Onboarding/ConsentCardArt.h"

#include "VellumtapeCore/Config/Config.h"
#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace vt {

namespace {
const QString appName = QString::fromUtf8(Config::googleAppName);

struct Known {
    const char* scopeEnd; // the scope itself, or the end of its address
    const char* label;
    const char* detail;
    bool tick;
};
// What each scope lets the app do, in the words the sign-in's other windows use.
constexpr Known known[] = {
    {"/auth/drive.file", "Google Drive 파일 확인·수정·생성·삭제", "이 앱이 다루는 파일만", true},
    {"/auth/calendar.events.readonly", "Google Calendar 일정 보기", "", true},
    {"openid", "Google 계정의 기본 정보와 연결", "", false},
    {"email", "기본 이메일 주소 보기", "", false},
};

// Sizes of the drawing, small enough for the onboarding's page; the height follows from
// the rows.
constexpr int pad = 8;
constexpr int headHeight = 22;
constexpr int ruleGap = 8;
constexpr int basicRow = 18;
constexpr int tickRow = 21;
constexpr int buttonHeight = 20;

// The base font needs a size in points: pointSizeF() is -1 for a font sized in pixels.
QFont scaled(const QFont& base, double scale, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * scale);
    f.setWeight(weight);
    return f;
}
} // namespace

QList<ConsentCardArt::Row> ConsentCardArt::rows(const QStringList& scopes) {
    QList<Row> out;
    for (const QString& scope : scopes) {
        // A scope that matches no entry keeps its own text and gets a box, so nothing that is
        // asked for is missing from the card.
        Row row{scope, QString(), true};
        for (const Known& k : known) {
            const QString end = QString::fromUtf8(k.scopeEnd);
            // An entry with a leading slash matches the end of a longer address; the others must
            // match the whole scope. An address that merely ends in "email" therefore does not get
            // the email label.
            if (scope == end || (end.startsWith(QLatin1Char('/')) && scope.endsWith(end))) {
                row = {QString::fromUtf8(k.label), QString::fromUtf8(k.detail), k.tick};
                break;
            }
        }
        out << row;
    }
    return out;
}

ConsentCardArt::ConsentCardArt(QWidget* parent) : QWidget(parent), rows_(rows(Config::scopes())) {
    setObjectName(QStringLiteral("consentCard"));
    setAccessibleName(QStringLiteral("Google 동의 화면 안내 그림"));
    // What comes with the sign-in shares one line; each box to tick has its own, the
    // buttons stand at the end of the last.
    int height = pad + headHeight + ruleGap + pad;
    bool basic = false, tick = false;
    for (const Row& row : rows_) {
        if (row.tick) height += tickRow;
        (row.tick ? tick : basic) = true;
    }
    if (basic) height += basicRow;
    if (!tick) height += tickRow; // the buttons' own line
    setFixedSize(cardWidth, height);
}

void ConsentCardArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPalette& pal = QApplication::palette();
    const QColor ink = pal.color(QPalette::WindowText);
    const QColor accent = OnboardingStyle::accent();
    const QColor onAccent = pal.color(QPalette::HighlightedText);
    const double w = width();
    const int left = pad + 24;
    // Measures with the font the painter has at the moment of the call, so setFont() must come
    // first.
    const auto fitted = [&](const QString& text, double room) {
        return p.fontMetrics().elidedText(text, Qt::ElideRight, int(room));
    };

    // The page: a light card with a thin edge.
    p.setPen(QPen(OnboardingStyle::secondary(0.22), 1));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    // The app's mark, its name and the account's domain.
    double y = pad;
    const QRectF mark(pad, y, 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(mark);
    p.setPen(onAccent);
    p.setFont(scaled(font(), 0.95, QFont::Bold));
    p.drawText(mark.adjusted(0, -1, 0, -1), Qt::AlignCenter, appName.left(1));
    p.setPen(ink);
    p.setFont(scaled(font(), 0.9, QFont::DemiBold));
    const QString title = appName + QStringLiteral(" 앱이 권한을 요청합니다");
    const QRectF titleBox(left + 4, y, w - left - 4 - pad, headHeight);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, fitted(title, titleBox.width()));
    // Measured while the title's font is still set. The domain gets what is left of the line, at
    // its right end, and is shortened if it does not fit.
    const double titleEnd = titleBox.left() + p.fontMetrics().horizontalAdvance(title) + 8;
    p.setPen(SecondaryText::color(palette()));
    p.setFont(scaled(font(), 0.75));
    p.drawText(QRectF(titleEnd, y, w - titleEnd - pad, headHeight), Qt::AlignRight | Qt::AlignVCenter,
               fitted(QStringLiteral("@") + Config::organisationDomain(), w - titleEnd - pad));
    y += headHeight + ruleGap;
    p.setPen(QPen(OnboardingStyle::secondary(0.15), 1));
    // `y` already stands at the first row (8 + 22 + 8 = 38), so the line is drawn back in the
    // middle of the gap, at 34.
    p.drawLine(QPointF(pad, y - ruleGap / 2.0), QPointF(w - pad, y - ruleGap / 2.0));

    // Granted with the sign-in: a small dot, no box, all on one line.
    QStringList basic;
    for (const Row& r : rows_)
        if (!r.tick) basic << r.label;
    // `y` moves on only if this line exists, just as the constructor counts it only then.
    if (!basic.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(OnboardingStyle::secondary(0.45));
        p.drawEllipse(QPointF(pad + 9, y + basicRow / 2.0), 2.5, 2.5);
        p.setPen(OnboardingStyle::secondary(0.75));
        p.setFont(scaled(font(), 0.8));
        p.drawText(QRectF(left, y, w - left - pad, basicRow), Qt::AlignLeft | Qt::AlignVCenter,
                   fitted(basic.join(QStringLiteral(" · ")), w - left - pad));
        y += basicRow;
    }

    // [취소] and [허용] at the end of the last line, [허용] marked with a ring.
    QList<const Row*> ticks;
    // These point into rows_, which must not change while the card is painted.
    for (const Row& r : rows_)
        if (r.tick) ticks << &r;
    // The button widths depend on this font, so it is set before they are measured and once more
    // before the buttons are painted.
    p.setFont(scaled(font(), 0.8, QFont::DemiBold));
    const double allowWidth = p.fontMetrics().horizontalAdvance(QStringLiteral("허용")) + 28;
    const double cancelWidth = p.fontMetrics().horizontalAdvance(QStringLiteral("취소")) + 24;
    // The buttons are placed before the rows are drawn, because the last row's text has to stop
    // short of them. With two ticked rows and `y` at 56 this gives 77.
    const double lastLine = ticks.isEmpty() ? y : y + (ticks.size() - 1) * tickRow;
    const QRectF allow(w - pad - allowWidth, lastLine + (tickRow - buttonHeight) / 2.0, allowWidth, buttonHeight);
    const QRectF cancel(allow.left() - 8 - cancelWidth, allow.top(), cancelWidth, buttonHeight);

    // The boxes to tick, ticked, in the accent colour.
    for (const Row* r : ticks) {
        const double mid = y + tickRow / 2.0;
        const QRectF box(pad + 2, mid - 7, 14, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(box, 3, 3);
        QPainterPath tickMark;
        tickMark.moveTo(box.left() + 3.2, box.center().y() + 0.2);
        tickMark.lineTo(box.left() + 6, box.bottom() - 3.6);
        tickMark.lineTo(box.right() - 3, box.top() + 3.6);
        p.setPen(QPen(onAccent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tickMark);
        // Only the last row gives up room to the buttons; the others run to the padding. Comparing
        // the doubles exactly works because both are sums of whole numbers.
        const double room = (y == lastLine ? cancel.left() - 6 : w - pad) - left;
        p.setPen(ink);
        p.setFont(scaled(font(), 0.85, QFont::DemiBold));
        const QString label = fitted(r->label, room);
        p.drawText(QRectF(left, y, room, tickRow), Qt::AlignLeft | Qt::AlignVCenter, label);
        const double labelEnd = left + p.fontMetrics().horizontalAdvance(label) + 6;
        // A shortened label no longer equals the original, and then the detail is left out. The
        // detail itself is drawn whole or not at all.
        if (!r->detail.isEmpty() && label == r->label) {
            p.setPen(SecondaryText::color(palette()));
            p.setFont(scaled(font(), 0.75));
            const double detailRoom = left + room - labelEnd;
            if (p.fontMetrics().horizontalAdvance(r->detail) <= detailRoom)
                p.drawText(QRectF(labelEnd, y, detailRoom, tickRow), Qt::AlignLeft | Qt::AlignVCenter, r->detail);
        }
        y += tickRow;
    }

    p.setFont(scaled(font(), 0.8, QFont::DemiBold));
    p.setPen(QPen(OnboardingStyle::secondary(0.3), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cancel.adjusted(0.5, 0.5, -0.5, -0.5), buttonHeight / 2.0, buttonHeight / 2.0);
    p.setPen(accent);
    p.drawText(cancel, Qt::AlignCenter, QStringLiteral("취소"));
    QColor ring = accent;
    ring.setAlphaF(0.35);
    p.setPen(QPen(ring, 3));
    p.setBrush(accent);
    // The pen of 3 is centred on an outline 1.5 outside the button, so the ring covers the 3 units
    // around it and leaves the button's own area to the fill.
    p.drawRoundedRect(allow.adjusted(-1.5, -1.5, 1.5, 1.5), buttonHeight / 2.0 + 1.5, buttonHeight / 2.0 + 1.5);
    p.setPen(onAccent);
    p.drawText(allow, Qt::AlignCenter, QStringLiteral("허용"));
}

} // namespace vt
