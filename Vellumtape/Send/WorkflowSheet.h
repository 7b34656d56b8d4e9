#pragma once

#include "VellumtapeCore/Send/SendModel.h"
#include "VellumtapeCore/Send/SendTargetForms.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vt {

// Registers one workflow webhook or changes one: a name and a URL that the workflow URL
// rule must accept; the hint turns red while a typed URL is refused. "도움말" closes the
// sheet, then asks for the template guide (templateGuideRequested).
class WorkflowSheet : public QDialog {
    Q_OBJECT
public:
    WorkflowSheet(SendModel* send, const std::optional<SendWorkflow>& editing, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* urlField() const { return url_; }
    QLabel* hintLabel() const { return hint_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* helpButton() const { return help_; }
    bool hintWarns() const;
    void commit();

signals:
    // After the sheet has closed (and before it is deleted): the owner opens the guide.
    void templateGuideRequested();

private:
    void refresh();

    QPointer<SendModel> sendModel_;
    WorkflowForm form_;
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace vt
