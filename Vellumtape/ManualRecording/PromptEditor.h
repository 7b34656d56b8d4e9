#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vt {

class Preferences;

// The sheet in which the user edits the live assistant's instructions: starts from the
// instructions in force, warns while placeholders are missing, saves on "저장" (a blank
// or default text brings the default back) and drops the draft on "취소".
class PromptEditor : public QDialog {
    Q_OBJECT
public:
    static const QString title;       // "시스템 프롬프트"
    static const QString explanation; // "이 템플릿이 그대로 Claude에 갑니다. …"

    explicit PromptEditor(Preferences& prefs, QWidget* parent = nullptr);

    // "빠진 자리표시자: …", or empty when nothing is missing.
    static QString warningText(const QString& draft);

    QPlainTextEdit* editor() const { return editor_; }
    QLabel* warningLabel() const { return warning_; }
    QPushButton* defaultButton() const { return reset_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refresh();

    Preferences& prefs_;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace vt
