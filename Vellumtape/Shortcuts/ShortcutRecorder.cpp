/*
 * Builds a settings row that shows one stored global shortcut and records a new one from the
 * keyboard. startRecording() suspends the global hot keys and grabs the keyboard, keyPressEvent()
 * filters what arrives, and offer() ends the recording, asks the validator and stores the
 * candidate. refresh() derives the texts from hotKeys_ and recording_. Suspension and grab belong
 * together, so a living row leaves recording only through cancelRecording().
 */
#include "Vellumtape/Shortcuts/ShortcutRecorder.h"

#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include "Vellumtape/Widgets/RoleText.h"
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

ShortcutRecorder::ShortcutRecorder(const QString& title, const QString& name, GlobalHotKeys& hotKeys,
                                   const Validator* validator, QWidget* parent)
    : QWidget(parent), name_(name), hotKeys_(hotKeys), validator_(validator) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    row->addStretch(1);
    button_ = new QPushButton();
    button_->setMinimumWidth(150);
    button_->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(button_);
    clear_ = new QPushButton(QStringLiteral("×"));
    clear_->setFixedWidth(28);
    clear_->setToolTip(QStringLiteral("단축키 지우기"));
    row->addWidget(clear_);
    column->addLayout(row);
    note_ = new QLabel();
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    QFont small = note_->font();
    small.setPixelSize(11);
    note_->setFont(small);
    RoleText::apply(note_, RoleColor::Role::failure);
    column->addWidget(note_);
    // The row itself, not its button, takes the keys while recording, so it must be able to hold
    // the focus.
    setFocusPolicy(Qt::StrongFocus);

    connect(button_, &QPushButton::clicked, this, [this] {
        if (recording_) cancelRecording();
        else startRecording();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        cancelRecording();
        hotKeys_.setShortcut(name_, std::nullopt);
    });
    connect(&hotKeys_, &GlobalHotKeys::changed, this, &ShortcutRecorder::refresh);
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    // A row destroyed while recording would otherwise leave the global shortcuts suspended. Qt
    // releases the keyboard grab with the widget.
    if (recording_) hotKeys_.setSuspended(false);
}

void ShortcutRecorder::startRecording() {
    if (recording_) return;
    recording_ = true;
    hotKeys_.setSuspended(true);
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    refresh();
}

void ShortcutRecorder::cancelRecording() {
    if (!recording_) return;
    // Cleared before the calls below, so a nested call returns at the guard and the suspension is
    // lifted once per recording.
    recording_ = false;
    releaseKeyboard();
    hotKeys_.setSuspended(false);
    refresh();
}

void ShortcutRecorder::offer(const Shortcut& candidate) {
    // Ends the recording before the check, so the keyboard is free for the alert. A refusal leaves
    // the stored shortcut as it was.
    cancelRecording();
    if (validator_) {
        if (const auto reason = validator_->refusal(name_, candidate)) {
            // Replaces an alert that is still open. One already closed has deleted itself, which
            // leaves the QPointer null and the delete harmless.
            delete alert_;
            alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("단축키를 쓸 수 없습니다"), *reason,
                                     QMessageBox::NoButton, window());
            alert_->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
            alert_->setTextFormat(Qt::PlainText);
            fitToText(*alert_);
            alert_->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once, so the box must outlive this call and is therefore on the
            // heap.
            alert_->open();
            return;
        }
    }
    hotKeys_.setShortcut(name_, candidate);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    if (!recording_) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // Other modifier bits are dropped, so they neither count as a modifier below nor end up in the
    // shortcut.
    const Qt::KeyboardModifiers mods = event->modifiers() & Shortcut::relevantModifiers;
    if (key == Qt::Key_Escape && !mods) {
        cancelRecording();
        return;
    }
    if (!Shortcut::isUsableKey(key)) return; // a modifier alone: wait for the key
    // A global shortcut needs a modifier, except on the function keys.
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    // Plain A is ignored and the recording goes on, while F5 alone or Ctrl+A is offered.
    if (!mods && !functionKey) return;
    offer(Shortcut(key, mods));
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // A click on the button while recording moves the focus there first. Cancelling at that point
    // would make the click that follows start a new recording, so the button's own handler is left
    // to cancel.
    if (recording_ && !button_->hasFocus()) cancelRecording();
}

QMessageBox* ShortcutRecorder::refusalAlert() const { return alert_; }

QString ShortcutRecorder::buttonText() const { return button_->text(); }

// isHidden() tells whether the note itself was hidden, so the text is also given while the window
// is not on screen.
QString ShortcutRecorder::noteText() const { return note_->isHidden() ? QString() : note_->text(); }

void ShortcutRecorder::refresh() {
    const auto current = hotKeys_.shortcut(name_);
    if (recording_) button_->setText(QStringLiteral("새 단축키를 누르세요…"));
    else button_->setText(current ? current->text() : QStringLiteral("단축키 기록"));
    clear_->setEnabled(current.has_value());
    const bool refused = hotKeys_.isRefused(name_);
    note_->setText(refused ? QStringLiteral("다른 프로그램이 이 단축키를 쓰고 있어 등록하지 못했습니다. 다른 조합을 고르세요.")
                           : QString());
    // A hidden label takes no room in the layout, so the row shrinks when there is nothing to
    // tell.
    note_->setVisible(refused);
}

} // namespace vt
