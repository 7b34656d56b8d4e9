/*
 * Edits one workflow through a WorkflowForm that holds the name and URL being typed. Each
 * keystroke runs refresh(), which copies the fields into the form and lets the form decide on the
 * hint, its colour and whether saving is possible. commit() asks the form once more, lets it write
 * to the model and closes the dialog. Nothing reaches the model before that, so cancelling needs
 * no undo.
 */
#include "Vellumtape/Send/WorkflowSheet.h"

#include "Vellumtape/Send/SendSheetStyle.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include "Vellumtape/Widgets/RoleText.h"
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

// form_ is filled before the widgets exist, because the line edits take their first text from it.
WorkflowSheet::WorkflowSheet(SendModel* send, const std::optional<SendWorkflow>& editing, QWidget* parent)
    : QDialog(parent), sendModel_(send), form_(WorkflowForm::opening(editing)) {
    setWindowModality(Qt::WindowModal);
    const bool adding = !editing;
    setWindowTitle(adding ? QStringLiteral("워크플로 추가") : QStringLiteral("워크플로 수정"));
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(SendSheetStyle::headline(windowTitle(), this));

    auto* fields = new QFormLayout;
    name_ = new QLineEdit(form_.name, this);
    name_->setPlaceholderText(QStringLiteral("예: Confluence 업로드"));
    fields->addRow(QStringLiteral("이름"), name_);
    url_ = new QLineEdit(form_.url, this);
    url_->setPlaceholderText(WorkflowForm::placeholder());
    fields->addRow(QStringLiteral("웹훅 URL"), url_);
    column->addLayout(fields);

    hint_ = SendSheetStyle::caption(WorkflowURLRule::registrationHint(), this);
    column->addWidget(hint_);

    auto* buttons = new QHBoxLayout;
    help_ = new QPushButton(QStringLiteral("도움말"), this);
    help_->setAutoDefault(false);
    connect(help_, &QPushButton::clicked, this, [this] {
        // The editor closes first; whatever was typed is dropped.
        reject();
        emit templateGuideRequested();
    });
    buttons->addWidget(help_);
    buttons->addStretch();
    save_ = SendSheetStyle::addCancelAndSave(this, buttons, adding);
    connect(save_, &QPushButton::clicked, this, &WorkflowSheet::commit);
    column->addLayout(buttons);

    connect(name_, &QLineEdit::textChanged, this, &WorkflowSheet::refresh);
    connect(url_, &QLineEdit::textChanged, this, &WorkflowSheet::refresh);
    // Comes after all widgets are made, since it uses the fields, the hint and the save button
    // unchecked. It sets their state for the opening values, before any typing.
    refresh();
    // As tall as the content at the fixed width, wrapped texts included.
    SendSheetStyle::fitToContent(this);
}

bool WorkflowSheet::hintWarns() const { return sendModel_ && form_.hintWarns(*sendModel_); }

// Without a model the hint keeps its last text in the secondary colour and saving is off.
void WorkflowSheet::refresh() {
    form_.name = name_->text();
    form_.url = url_->text();
    RoleText::apply(hint_, hintWarns() ? RoleColor::Role::failure : RoleColor::Role::secondary);
    if (sendModel_) {
        const QString hint = form_.hint(*sendModel_);
        // The sheet is measured and resized just when the text differs, not at each keystroke.
        if (hint_->text() != hint) {
            // Why an address is refused may take another line.
            hint_->setText(hint);
            SendSheetStyle::fitToContent(this);
        }
    }
    save_->setEnabled(sendModel_ && form_.canSave(*sendModel_));
}

// Callable from outside and not just through the save button, so the disabled button is no guard
// here: the fields are read and checked again. When the check fails, the sheet stays open and
// nothing is written.
void WorkflowSheet::commit() {
    refresh();
    if (!sendModel_ || !form_.canSave(*sendModel_)) return;
    form_.commit(*sendModel_);
    accept();
}

} // namespace vt
