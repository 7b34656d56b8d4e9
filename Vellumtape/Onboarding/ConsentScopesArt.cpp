/*
 * Stacks the line of advice above the drawn consent card and paints a faint rounded ground behind
 * both. The layout's margins of 10 keep the two parts inside that ground.
 */
#include "Vellumtape/Onboarding/ConsentScopesArt.h"

#include "VellumtapeCore/Config/Config.h"
#include "Vellumtape/Onboarding/ConsentCardArt.h"
#include "Vellumtape/Onboarding/OnboardingStyle.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vt {

// Built during static initialisation, so the static initialisers of other source files must not
// rely on it.
const QString ConsentScopesArt::advice = QStringLiteral("다음 화면은 앱 이름이 ") + QString::fromUtf8(Config::googleAppName) +
                                          QStringLiteral("로 뜹니다 — [허용]을 누르세요");

ConsentScopesArt::ConsentScopesArt(QWidget* parent) : QWidget(parent), card_(new ConsentCardArt(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    QLabel* line = OnboardingStyle::secondaryText(advice, 0.85, this);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
    column->addWidget(card_, 0, Qt::AlignHCenter);
}

void ConsentScopesArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(OnboardingStyle::secondary(0.07));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace vt
