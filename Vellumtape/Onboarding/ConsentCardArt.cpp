#include "Onboarding/ConsentCardArt.h"

#include "Config/Config.h"
#include "Onboarding/OnboardingStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace vt {

namespace {
const QString appName = QStringLiteral("quarnix");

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

// Sizes of the drawing; the height follows from the rows.
constexpr int pad = 12;
constexpr int headHeight = 30;
constexpr int ruleGap = 9;
constexpr int basicRow = 19;
constexpr int tickRow = 21;
constexpr int detailLine = 13;
constexpr int sectionHead = 17;
constexpr int sectionGap = 4; // above the second section
constexpr int buttonHeight = 24;

int rowHeight(const ConsentCardArt::Row& row) {
    return (row.tick ? tickRow : basicRow) + (row.detail.isEmpty() ? 0 : detailLine);
}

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
        Row row{scope, QString(), true};
        for (const Known& k : known) {
            const QString end = QString::fromUtf8(k.scopeEnd);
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
    int height = pad + headHeight + ruleGap * 2 + buttonHeight + pad;
    bool basic = false, tick = false;
    for (const Row& row : rows_) {
        height += rowHeight(row);
        (row.tick ? tick : basic) = true;
    }
    if (tick) height += sectionHead;
    if (basic) height += sectionHead;
    if (tick && basic) height += sectionGap;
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

    // The page: a light card with a thin edge.
    p.setPen(QPen(OnboardingStyle::secondary(0.22), 1));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    // The app's mark, its name and the account.
    double y = pad;
    const QRectF mark(pad, y + 3, 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(mark);
    p.setPen(onAccent);
    p.setFont(scaled(font(), 1.0, QFont::Bold));
    p.drawText(mark.adjusted(0, -1, 0, -1), Qt::AlignCenter, appName.left(1));
    const double textLeft = mark.right() + 9;
    p.setPen(ink);
    p.setFont(scaled(font(), 0.9, QFont::DemiBold));
    p.drawText(QRectF(textLeft, y, w - textLeft - pad, 16), Qt::AlignLeft | Qt::AlignVCenter,
               appName + QStringLiteral(" 앱이 권한을 요청합니다"));
    p.setPen(OnboardingStyle::secondary(0.6));
    p.setFont(scaled(font(), 0.78));
    p.drawText(QRectF(textLeft, y + 16, w - textLeft - pad, 14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("내 계정 · @") + Config::organisationDomain());
    y += headHeight + ruleGap;
    p.setPen(QPen(OnboardingStyle::secondary(0.15), 1));
    p.drawLine(QPointF(pad, y - ruleGap / 2.0), QPointF(w - pad, y - ruleGap / 2.0));

    const auto section = [&](const QString& title) {
        p.setPen(OnboardingStyle::secondary(0.6));
        p.setFont(scaled(font(), 0.75, QFont::DemiBold));
        p.drawText(QRectF(pad, y, w - 2 * pad, sectionHead), Qt::AlignLeft | Qt::AlignVCenter, title);
        y += sectionHead;
    };
    const auto row = [&](const Row& r) {
        const double line = r.tick ? tickRow : basicRow;
        const double mid = y + line / 2;
        if (r.tick) {
            // A ticked box in the accent colour.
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
        } else {
            // Granted with the sign-in: a small dot, no box.
            p.setPen(Qt::NoPen);
            p.setBrush(OnboardingStyle::secondary(0.45));
            p.drawEllipse(QPointF(pad + 9, mid), 3, 3);
        }
        const double left = pad + 26;
        p.setPen(ink);
        p.setFont(scaled(font(), 0.85, r.tick ? QFont::DemiBold : QFont::Normal));
        p.drawText(QRectF(left, y, w - left - pad, line), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(r.label, Qt::ElideRight, int(w - left - pad)));
        y += line;
        if (!r.detail.isEmpty()) {
            p.setPen(OnboardingStyle::secondary(0.6));
            p.setFont(scaled(font(), 0.75));
            p.drawText(QRectF(left, y - 3, w - left - pad, detailLine), Qt::AlignLeft | Qt::AlignVCenter, r.detail);
            y += detailLine;
        }
    };
    // What comes with the sign-in, then what the user ticks.
    bool any = false;
    for (const Row& r : rows_)
        if (!r.tick) {
            if (!any) section(QStringLiteral("로그인과 함께 허용"));
            any = true;
            row(r);
        }
    any = false;
    for (const Row& r : rows_)
        if (r.tick) {
            if (!any) {
                if (y > pad + headHeight + ruleGap) y += sectionGap;
                section(QStringLiteral("체크해서 허용 — 둘 다 체크하세요"));
            }
            any = true;
            row(r);
        }

    // [취소] and [허용], the second marked with a ring.
    y += ruleGap;
    p.setFont(scaled(font(), 0.85, QFont::DemiBold));
    const QRectF allow(w - pad - 64, y, 64, buttonHeight);
    const QRectF cancel(allow.left() - 10 - 58, y, 58, buttonHeight);
    p.setPen(QPen(OnboardingStyle::secondary(0.3), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cancel.adjusted(0.5, 0.5, -0.5, -0.5), buttonHeight / 2.0, buttonHeight / 2.0);
    p.setPen(accent);
    p.drawText(cancel, Qt::AlignCenter, QStringLiteral("취소"));
    QColor ring = accent;
    ring.setAlphaF(0.35);
    p.setPen(QPen(ring, 3));
    p.setBrush(accent);
    p.drawRoundedRect(allow.adjusted(-1.5, -1.5, 1.5, 1.5), buttonHeight / 2.0 + 1.5, buttonHeight / 2.0 + 1.5);
    p.setPen(onAccent);
    p.drawText(allow, Qt::AlignCenter, QStringLiteral("허용"));
}

} // namespace vt
