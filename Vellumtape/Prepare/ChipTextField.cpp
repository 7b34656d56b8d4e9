/*
 * A line edit that reports its text including an unfinished input method composition and offers
 * certain keys to an owner first. `inputMethodEvent` records the composition state, which
 * `keyPressEvent`, `setDraft` and `sizeHint` then rely on. Keys the owner declines go on to the
 * line edit, except Return, which is passed to the parent.
 */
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
        emit composedTextChanged(composedText());
    });
}

// With "ab" committed, the cursor after "a" and "한" being composed, the result is "a한b".
QString ChipTextField::composedText() const {
    if (preedit_.isEmpty()) return text();
    QString whole = text();
    whole.insert(std::min<qsizetype>(cursorPosition(), whole.size()), preedit_);
    return whole;
}

// Equal text is skipped because `setText` would move the cursor to the end, even when the owner
// merely echoes what was typed.
void ChipTextField::setDraft(const QString& draft) {
    if (isComposing()) return;
    if (draft != text()) setText(draft);
}

void ChipTextField::inputMethodEvent(QInputMethodEvent* event) {
    // The base class may emit `textEdited` while `preedit_` still holds the previous composition;
    // the flag holds that report back until both state fields are updated.
    inInputMethod_ = true;
    QLineEdit::inputMethodEvent(event);
    inInputMethod_ = false;
    preedit_ = event->preeditString();
    justCommitted_ = preedit_.isEmpty() && !event->commitString().isEmpty();
    emit composedTextChanged(composedText());
}

void ChipTextField::keyPressEvent(QKeyEvent* event) {
    const bool composing = isComposing() || justCommitted_;
    // The commit mark covers only the next key press, so a second Return reaches the owner.
    justCommitted_ = false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (composing) {
            event->accept();
            return;
        }
        if (keys_ && keys_->returnPressed()) {
            event->accept();
            return;
        }
        event->ignore(); // the window's default action
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (keys_ && keys_->arrowPressed(event->key() == Qt::Key_Up ? -1 : 1)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Backspace:
        if (!composing && text().isEmpty() && keys_ && keys_->backspaceInEmpty()) {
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
    emit focusChanged(true);
}

void ChipTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}

QSize ChipTextField::sizeHint() const {
    const QString shown = text().isEmpty() ? placeholderText() : composedText();
    const int need = int(std::ceil(fontMetrics().horizontalAdvance(shown))) + 6;
    return {std::max(90, need), QLineEdit::sizeHint().height()};
}

QSize ChipTextField::minimumSizeHint() const { return {90, QLineEdit::minimumSizeHint().height()}; }

} // namespace vt
