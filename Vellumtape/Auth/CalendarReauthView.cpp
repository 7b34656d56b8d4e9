/*
 * Builds the re-consent content from plain widgets and keeps its status row in step with the
 * model. The constructor lays out the explanation, the three steps, the status row and the button
 * bar, connects the signals and then draws the first state through refresh. From there the main
 * button starts the model's run, and the model's changed signal leads back to refresh, which reads
 * the phase and sets the button, icon and status text together. The view keeps a plain pointer to
 * the model, so the model must outlive it.
 */
#include "Vellumtape/Auth/CalendarReauthView.h"

#include "VellumtapeCore/Accounts/CalendarReauthModel.h"
#include "Vellumtape/Widgets/BusySpinner.h"
#include "Vellumtape/Widgets/RoleText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace vt {
namespace {

// Text sizes in the roles of the platform's type scale.
QFont roleFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}
QFont bodyFont() { return roleFont(14); }
QFont calloutFont(QFont::Weight w = QFont::Normal) { return roleFont(13, w); }
QFont captionFont() { return roleFont(11); }

using Role = RoleColor::Role;

// Without a role the label keeps the ordinary text colour of its palette. The label has no parent
// yet; the layout it is added to gives it one.
QLabel* textLabel(const QString& text, const QFont& font, const std::optional<Role>& role = std::nullopt) {
    auto* l = new QLabel(text);
    l->setFont(font);
    l->setWordWrap(true);
    // The status label is made here too and later shows the model's failure text, so markup
    // characters in a message appear literally.
    l->setTextFormat(Qt::PlainText);
    if (role) RoleText::apply(l, *role);
    return l;
}

// The small drawn symbols of the window.
class Symbol : public QWidget {
public:
    enum class Kind { checkSquare, warningTriangle, xOctagon };
    Symbol(Kind kind, Role role, int size = 16) : kind_(kind), role_(role) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Painted in the role's colour of the palette of the moment: a theme switch repaints.
        const QColor color = RoleColor::of(role_, palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the strokes: at size 16 the drawing area runs from 1.5 to
        // 14.5, 13 wide, and a 1.6 pen reaches 0.8 beyond it without being clipped.
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QPen white(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (kind_) {
        case Kind::checkSquare: {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(r, 3, 3);
            p.setPen(white);
            // Points are fractions of the box, so the tick scales with it. At size 16 it runs from
            // about (4.4, 8.3) down to (7.0, 10.9) and up to (11.6, 5.4).
            QPainterPath tick;
            tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
            tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
            tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
            break;
        }
        case Kind::warningTriangle: {
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPolygonF tri{{r.center().x(), r.top()}, {r.right(), r.bottom()}, {r.left(), r.bottom()}};
            p.drawPolygon(tri);
            p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.38), QPointF(r.center().x(), r.top() + r.height() * 0.68));
            // A single point drawn with the round-capped pen comes out as the dot of the
            // exclamation mark, below the bar that ends at 68% of the height.
            p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.84));
            break;
        }
        case Kind::xOctagon: {
            p.setPen(QPen(color, 1.6));
            QPolygonF oct;
            for (int i = 0; i < 8; ++i) {
                // Starting at 22.5 degrees puts corners on both sides of each axis, which gives
                // flat top, bottom and side edges. Starting at 0 would stand the octagon on a
                // corner.
                const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
                oct << QPointF(r.center().x() + r.width() / 2 * std::cos(a), r.center().y() + r.height() / 2 * std::sin(a));
            }
            p.drawPolygon(oct);
            // At size 16 this is 13 * 0.2 = 2.6, so the cross spans 5.2 pixels and stays well
            // inside the octagon.
            const double d = r.width() * 0.2;
            p.drawLine(r.center() + QPointF(-d, -d), r.center() + QPointF(d, d));
            p.drawLine(r.center() + QPointF(-d, d), r.center() + QPointF(d, -d));
            break;
        }
        }
    }

private:
    Kind kind_;
    Role role_;
};

// The step number in a filled circle.
class StepBadge : public QWidget {
public:
    explicit StepBadge(int number) : number_(number) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Read from the palette at paint time, so the badge takes the current highlight colour
        // whenever it repaints.
        p.setBrush(palette().color(QPalette::Highlight));
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        p.setFont(calloutFont(QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// The label gets the stretch, so it takes the width left beside the badge and long text wraps
// there, while the badge stays at the first line.
QWidget* stepRow(int number, const QString& text) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(new StepBadge(number), 0, Qt::AlignTop);
    auto* label = textLabel(text, bodyFont());
    // Line the text's first baseline up with the number's.
    label->setContentsMargins(0, 2, 0, 0);
    h->addWidget(label, 1);
    return row;
}

} // namespace

CalendarReauthView::CalendarReauthView(CalendarReauthModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* main = new QWidget;
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(20, 20, 20, 20);
    mainColumn->setSpacing(18);
    mainColumn->addWidget(textLabel(QStringLiteral("로그인은 되어 있지만 이 계정으로 캘린더를 읽을 권한을 받지 못해, 회의 이벤트가 "
                                                   "보이지 않습니다. 다시 로그인하면서 권한을 켜면 됩니다."),
                                    calloutFont(), Role::secondary));
    mainColumn->addWidget(stepRow(1, QStringLiteral("아래 [다시 로그인]을 누르면 브라우저에 Google 동의 화면이 뜹니다.")));

    auto* step2 = new QWidget;
    auto* step2Column = new QVBoxLayout(step2);
    step2Column->setContentsMargins(0, 0, 0, 0);
    step2Column->setSpacing(8);
    step2Column->addWidget(stepRow(2, QStringLiteral("동의 화면의 항목을 둘 다 체크하고 계속합니다.")));
    auto* consent = new QWidget;
    auto* consentColumn = new QVBoxLayout(consent);
    // 32 is the badge's 22 plus the row spacing of 10, which lines the consent rows up under the
    // step's text. Change it together with those two.
    consentColumn->setContentsMargins(32, 0, 0, 0);
    consentColumn->setSpacing(6);
    auto consentRow = [&](Symbol* symbol, QList<QLabel*> labels) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        for (QLabel* l : labels) {
            // textLabel turns wrapping on; here two labels can share a row, so each keeps its
            // natural width and the trailing stretch takes the rest.
            l->setWordWrap(false);
            row->addWidget(l, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        consentColumn->addLayout(row);
    };
    consentRow(new Symbol(Symbol::Kind::checkSquare, Role::secondary),
               {textLabel(QStringLiteral("Google Drive 파일 확인·수정·생성·삭제"), calloutFont())});
    consentRow(new Symbol(Symbol::Kind::checkSquare, Role::link),
               {textLabel(QStringLiteral("Google Calendar 일정 보기"), calloutFont(QFont::DemiBold)),
                textLabel(QStringLiteral("이번에 빠진 항목"), captionFont(), Role::link)});
    step2Column->addWidget(consent);
    mainColumn->addWidget(step2);
    mainColumn->addWidget(stepRow(3, QStringLiteral("돌아오면 이 창이 닫히고 회의 이벤트를 다시 읽습니다.")));

    status_ = new QWidget;
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    // Same size as a Symbol's default, so the status text keeps its indent when an icon takes the
    // spinner's place.
    spinner_ = new BusySpinner(16);
    statusRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    statusLabel_ = textLabel(QString(), calloutFont());
    statusRow->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    mainColumn->addWidget(status_);
    column->addWidget(main);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 12, 20, 12);
    bar->setSpacing(10);
    bar->addStretch(1);
    closeButton_ = new QPushButton(QStringLiteral("닫기"));
    // Created without text, because refresh sets it for the phase.
    mainButton_ = new QPushButton;
    mainButton_->setDefault(true);
    bar->addWidget(closeButton_);
    bar->addWidget(mainButton_);
    column->addLayout(bar);

    setFixedWidth(contentWidth);
    connect(closeButton_, &QPushButton::clicked, this, &CalendarReauthView::closeRequested);
    connect(mainButton_, &QPushButton::clicked, model_, &CalendarReauthModel::run);
    connect(model_, &CalendarReauthModel::changed, this, &CalendarReauthView::refresh);
    // The model signals changes, not its starting state, so the first drawing is made here. It
    // must come after the status row and the buttons exist, since refresh uses them unchecked.
    refresh();
}

// isHidden looks at the row's own hidden flag, not at whether the window is on screen, so the text
// is also reported before the window is shown. Text left from an earlier phase is not reported
// once the row is hidden.
QString CalendarReauthView::statusText() const { return status_->isHidden() ? QString() : statusLabel_->text(); }

void CalendarReauthView::refresh() {
    using Phase = CalendarReauthModel::Phase;
    const Phase phase = model_->phase();
    const bool working = phase == Phase::working;
    mainButton_->setText(working ? QStringLiteral("브라우저에서 진행 중…") : QStringLiteral("다시 로그인"));
    mainButton_->setEnabled(!working);

    // The old icon goes before the phase is looked at, so no phase inherits it. Deleting a widget
    // also takes it out of its layout, and the null pointer makes the test further down hold for
    // phases without an icon.
    delete symbol_;
    symbol_ = nullptr;
    // The cast holds because the constructor gives status_ a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(status_->layout());
    Role role = Role::secondary;
    switch (phase) {
    case Phase::idle:
    // Nothing to report before an attempt or after a successful one. The early return leaves the
    // label's old text in place behind the hidden row.
    case Phase::done:
        status_->hide();
        return;
    case Phase::working:
        spinner_->show();
        statusLabel_->setText(QStringLiteral("브라우저에서 로그인을 마치면 돌아옵니다."));
        break;
    case Phase::stillMissing:
        spinner_->hide();
        symbol_ = new Symbol(Symbol::Kind::warningTriangle, Role::warning);
        role = Role::warning;
        statusLabel_->setText(QStringLiteral("로그인은 됐지만 캘린더 항목이 체크되지 않았습니다. 다시 로그인해서 두 번째 항목을 켜 주세요."));
        break;
    case Phase::failed:
        spinner_->hide();
        symbol_ = new Symbol(Symbol::Kind::xOctagon, Role::failure);
        role = Role::failure;
        statusLabel_->setText(model_->failure());
        break;
    }
    // Index 0 puts the icon ahead of the spinner, which is hidden in both phases that create one.
    // While working, symbol_ is null and the spinner stands alone.
    if (symbol_) row->insertWidget(0, symbol_, 0, Qt::AlignTop);
    // Applied on each pass that shows the row, so a retry after a failure goes back from the
    // failure colour to the secondary one.
    RoleText::apply(statusLabel_, role);
    status_->show();
}

} // namespace vt
