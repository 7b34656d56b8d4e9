#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "Vellumtape/Onboarding/OnboardingGlyphs.h"
#include "Vellumtape/Widgets/RoleText.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace vt {

namespace OnboardingStyle {

QColor accent() { return QApplication::palette().color(QPalette::Highlight); }

QColor secondary(double opacity) {
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(float(opacity));
    return c;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* warningText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setFixedWidth(380);
    RoleText::apply(label, RoleColor::Role::warning);
    return label;
}

QLabel* secondaryText(const QString& text, double scale, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    SecondaryText::apply(label);
    return label;
}

QVBoxLayout* cardColumn(QWidget* window, int spacing) {
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(40, 34, 40, 28);
    column->setSpacing(spacing);
    column->setSizeConstraint(QLayout::SetFixedSize);
    return column;
}

void addSignInBadge(QVBoxLayout* column, QWidget* parent) {
    auto* symbol = new QLabel(parent);
    symbol->setPixmap(OnboardingGlyphs::pixmap(QStringLiteral("person.crop.circle.badge.checkmark"), 44, accent()));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
}

namespace {

// The style's own margins leave a long title touching the bevel: 12 px more on each side.
class CardButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override {
        QSize size = QPushButton::sizeHint();
        const int wanted = fontMetrics().horizontalAdvance(text()) + 2 * sidePadding + 8;
        size.setWidth(std::max(size.width(), wanted));
        return size;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    static constexpr int sidePadding = 14;
};

} // namespace

QPushButton* button(const QString& title, QWidget* parent) { return new CardButton(title, parent); }

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    for (QPushButton* button : buttons) row->addWidget(button);
    row->addStretch();
    return row;
}

void centreOnScreen(QWidget* window) { vt::centreOnScreen(window); }

void pressOnReturn(QWidget* window, QAbstractButton* button) {
    QPointer<QAbstractButton> target(button);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), window);
        QObject::connect(shortcut, &QShortcut::activated, window, [target] {
            if (target && target->isEnabled()) target->click();
        });
    }
}

void bringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace OnboardingStyle

OnboardingWindow::OnboardingWindow(bool closable)
    : QWidget(nullptr, closable ? Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                : Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      closable_(closable) {}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    if (!closable_) {
        event->ignore();
        return;
    }
    event->accept();
    emit closeAccepted();
}

} // namespace vt
