#pragma once

#include <QLineEdit>

namespace vt {

// The one-line field in which a chip field takes its draft. It reports the text with the
// syllable an input method is composing (so the draft already reads "한" while it is being
// composed), never overwrites the text under a composition, and hands Return, the up and
// down arrows and Backspace in an empty field to its owner's Keys — except Return and
// Backspace while composing. A Return that arrives right after the input method committed
// its text counts as part of the composition (the input method ends a composition with it).
class ChipTextField : public QLineEdit {
    Q_OBJECT
public:
    // The keys the field hands over, each answered at once: true when the owner took it
    // (the field then does nothing more with it).
    class Keys {
    public:
        virtual ~Keys() = default;
        virtual bool returnPressed() = 0;
        virtual bool arrowPressed(int direction) = 0; // -1 up, +1 down
        virtual bool backspaceInEmpty() = 0;
    };

    explicit ChipTextField(QWidget* parent = nullptr);

    // The owner's answers (outliving the field, or taken back with nullptr); none: the field
    // handles every key itself.
    void setKeys(Keys* keys) { keys_ = keys; }

    // The owner's draft; left alone while a composition is under way.
    void setDraft(const QString& text);
    bool isComposing() const { return !preedit_.isEmpty(); }
    // Whole text: committed text with the composing syllable at the cursor.
    QString composedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The typed or composing text.
    void composedTextChanged(const QString& text);
    void focusChanged(bool focused);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Keys* keys_ = nullptr;
    QString preedit_;
    bool justCommitted_ = false;
    bool inInputMethod_ = false;
};

} // namespace vt
