#pragma once

#include "VellumtapeCore/Send/SendModel.h"
#include "VellumtapeCore/Send/SendTargetForms.h"

#include <QDialog>
#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vt {

// Adds one post-processing prompt or edits one: name, instructions (starting from the
// fixed tail of the chosen output), note, output form and the two switches.
class PromptSheet : public QDialog {
    Q_OBJECT
public:
    PromptSheet(SendModel* send, const std::optional<SendPrompt>& editing, QWidget* parent = nullptr);

    const PromptForm& form() const { return form_; }
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* instructionsEditor() const { return instructions_; }
    QPlainTextEdit* noteEditor() const { return note_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* outputButton(SendPromptOutput output) const;
    void commit();

private:
    void refresh();

    QPointer<SendModel> sendModel_;
    PromptForm form_;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* instructions_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QButtonGroup* outputs_ = nullptr;
    QCheckBox* split_ = nullptr;
    QCheckBox* selfOnly_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace vt
