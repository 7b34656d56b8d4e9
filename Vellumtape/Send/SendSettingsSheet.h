#pragma once

#include "VellumtapeCore/Send/SendModel.h"

#include <QDialog>
#include <QPointer>

class QPushButton;
class QVBoxLayout;

namespace vt {

struct AppServices;

// Lists the post-processing prompts and the workflows of a send model, opens their
// editors and the workflow template guide, and deletes items at once. Saves nothing
// itself: the model and the editors do.
class SendSettingsSheet : public QDialog {
    Q_OBJECT
public:
    explicit SendSettingsSheet(SendModel* send, QWidget* parent = nullptr);

    // The settings window's sheet: over a send model of its own that belongs to no session
    // (on the services' preferences and account), living as long as the sheet.
    static SendSettingsSheet* presentStandalone(const AppServices& services, QWidget* parent);

    // The detail of a workflow row: the URL, or the rejection note before it.
    static QString workflowDetail(const SendModel& send, const SendWorkflow& workflow);

    void openPromptEditor(const std::optional<SendPrompt>& editing);
    void openWorkflowEditor(const std::optional<SendWorkflow>& editing);
    void openTemplateGuide();

    QPushButton* addPromptButton() const { return addPrompt_; }
    QPushButton* addWorkflowButton() const { return addWorkflow_; }
    QPushButton* helpButton() const { return help_; }

public slots:
    void rebuild();

private:
    QWidget* section(const QString& title, const QString& caption, const QString& addTitle, QPushButton*& add,
                     QVBoxLayout*& rows);
    QWidget* row(const QString& symbol, const QString& title, const QString& detail, std::function<void()> onEdit,
                 std::function<void()> onDelete, QWidget* parent);

    QPointer<SendModel> sendModel_;
    QPushButton* addPrompt_ = nullptr;
    QPushButton* addWorkflow_ = nullptr;
    QPushButton* help_ = nullptr;
    QVBoxLayout* promptRows_ = nullptr;
    QVBoxLayout* workflowRows_ = nullptr;
};

} // namespace vt
