#pragma once

#include "VellumtapeCore/Send/SendModel.h"
#include "VellumtapeCore/Send/SendTargetForms.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vt {

// Registers one workflow webhook or changes one: a name and a URL that the workflow URL
// rule must accept; the hint turns red while a typed URL is refused.
class WorkflowSheet : public QDialog {
    Q_OBJECT
public:
    WorkflowSheet(SendModel* send, const std::optional<SendWorkflow>& editing, std::function<void()> openTemplateGuide,
                  QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* urlField() const { return url_; }
    QLabel* hintLabel() const { return hint_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* helpButton() const { return help_; }
    bool hintWarns() const;
    void commit();

private:
    void refresh();

    QPointer<SendModel> sendModel_;
    WorkflowForm form_;
    std::function<void()> openTemplateGuide_;
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace vt
