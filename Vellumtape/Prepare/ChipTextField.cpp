#include "Vellumtape/Prepare/ChipTextField.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <cmath>

namespace vt {

ChipTextField::ChipTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The chip box draws the field's background.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    connect(this, &QLineEdit::textEdited, this, [this](const QString&) {
        if (inInputMethod_) return; // reported once the composition state is known
        justCommitted_ = false;
        if (onTextChanged) onTextChanged(composedText());
    });
}

QString ChipTextField::composedText() const {
    if (preedit_.isEmpty()) return text();
    QString whole = text();
    whole.insert(std::min<qsizetype>(cursorPosition(), whole.size()), preedit_);
    return whole;
}

void ChipTextField::setDraft(const QString& draft) {
    if (isComposing()) return;
    if (draft != text()) setText(draft);
}

void ChipTextField::inputMethodEvent(QInputMethodEvent* event) {
    inInputMethod_ = true;
    QLineEdit::inputMethodEvent(event);
    inInputMethod_ = false;
    preedit_ = event->preeditString();
    justCommitted_ = preedit_.isEmpty() && !event->commitString().isEmpty();
    if (onTextChanged) onTextChanged(composedText());
}

void ChipTextField::keyPressEvent(QKeyEvent* event) {
    const bool composing = isComposing() || justCommitted_;
    justCommitted_ = false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (composing) {
            event->accept();
            return;
        }
        if (onReturn && onReturn()) {
            event->accept();
            return;
        }
        event->ignore(); // the window's default action
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (onArrow && onArrow(event->key() == Qt::Key_Up ? -1 : 1)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Backspace:
        if (!composing && text().isEmpty() && onBackspaceInEmpty && onBackspaceInEmpty()) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void ChipTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (onFocusChange) onFocusChange(true);
}

void ChipTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (onFocusChange) onFocusChange(false);
}

QSize ChipTextField::sizeHint() const {
    const QString shown = text().isEmpty() ? placeholderText() : composedText();
    const int need = int(std::ceil(fontMetrics().horizontalAdvance(shown))) + 6;
    return {std::max(90, need), QLineEdit::sizeHint().height()};
}

QSize ChipTextField::minimumSizeHint() const { return {90, QLineEdit::minimumSizeHint().height()}; }

} // namespace vt
