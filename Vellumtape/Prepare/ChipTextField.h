#pragma once

#include <QLineEdit>

#include <functional>

namespace vt {

// The one-line field in which a chip field takes its draft. It reports the text with the
// syllable an input method is composing (so the draft already reads "한" while it is being
// composed), never overwrites the text under a composition, and hands Return, the up and
// down arrows and Backspace in an empty field to its owner — except Return and Backspace
// while composing. A Return that arrives right after the input method committed its text
// counts as part of the composition (the input method ends a composition with it).
class ChipTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit ChipTextField(QWidget* parent = nullptr);

    std::function<void(const QString&)> onTextChanged; // typed or composing text
    std::function<void(bool)> onFocusChange;
    std::function<bool()> onReturn;
    std::function<bool(int)> onArrow; // -1 up, +1 down
    std::function<bool()> onBackspaceInEmpty;

    // The owner's draft; left alone while a composition is under way.
    void setDraft(const QString& text);
    bool isComposing() const { return !preedit_.isEmpty(); }
    // Whole text: committed text with the composing syllable at the cursor.
    QString composedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString preedit_;
    bool justCommitted_ = false;
    bool inInputMethod_ = false;
};

} // namespace vt
