/*
 * Shows an address in a read-only text field with a copy button below it. The field is the only
 * store of the address: setAddress() writes it, address() reads it back, and the button copies
 * what address() returns at the moment of the click.
 */
#include "Vellumtape/Onboarding/AddressToCopy.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

AddressToCopy::AddressToCopy(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    field_ = new QPlainTextEdit(this);
    field_->setReadOnly(true);
    field_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // An address has few spaces to break at; breaking anywhere keeps all of it in view without
    // scrolling sideways.
    field_->setWordWrapMode(QTextOption::WrapAnywhere);
    field_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field_->setFixedHeight(QFontMetrics(field_->font()).lineSpacing() * 4 + 12);
    column->addWidget(field_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    copy_ = new QPushButton(QStringLiteral("주소 복사"), this);
    copy_->setAutoDefault(false);
    row->addWidget(copy_);
    column->addLayout(row);
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(address());
    });
}

void AddressToCopy::setAddress(const QString& address) { field_->setPlainText(address); }

QString AddressToCopy::address() const { return field_->toPlainText(); }

} // namespace vt
