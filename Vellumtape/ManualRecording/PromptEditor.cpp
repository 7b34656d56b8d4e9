#include "Vellumtape/ManualRecording/PromptEditor.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Live/LiveSummaryPrompt.h"

#include "Vellumtape/Widgets/RoleText.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

const QString PromptEditor::title = QStringLiteral("시스템 프롬프트");
const QString PromptEditor::explanation =
    QStringLiteral("이 템플릿이 그대로 Claude에 갑니다. {transcript} {attendees} {keywords} {history} {question} 자리에 "
                   "값이 채워집니다. 비워 두면 기본값을 씁니다.");

QString PromptEditor::warningText(const QString& draft) {
    const QStringList missing = LiveSummaryPrompt::missingPlaceholders(draft);
    if (missing.isEmpty()) return {};
    return QStringLiteral("빠진 자리표시자: ") + missing.join(u' ') +
           QStringLiteral(" — {transcript}와 {question}은 빠지면 끝에 자동으로 붙습니다");
}

PromptEditor::PromptEditor(Preferences& prefs, QWidget* parent) : QDialog(parent), prefs_(prefs) {
    setWindowTitle(title);
    setModal(true);
    setFixedWidth(640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    QFont f = heading->font();
    f.setPixelSize(17);
    f.setBold(true);
    heading->setFont(f);
    column->addWidget(heading);
    auto* text = new QLabel(explanation, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    SecondaryText::apply(text);
    column->addWidget(text);
    warning_ = new QLabel(this);
    warning_->setTextFormat(Qt::PlainText);
    warning_->setWordWrap(true);
    QFont small = warning_->font();
    small.setPixelSize(11);
    warning_->setFont(small);
    RoleText::apply(warning_, RoleColor::Role::warning);
    column->addWidget(warning_);
    editor_ = new QPlainTextEdit(this);
    QFont mono = editor_->font();
    mono.setPixelSize(13);
    editor_->setFont(mono);
    editor_->setMinimumHeight(280);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit{border:1px solid rgba(0,0,0,0.3); border-radius:6px;}"));
    editor_->setPlainText(LiveSummaryPrompt::instructions(prefs_));
    column->addWidget(editor_, 1);
    auto* buttons = new QHBoxLayout;
    reset_ = new QPushButton(QStringLiteral("기본값으로"), this);
    reset_->setAutoDefault(false);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("취소"), this);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    save_ = new QPushButton(QStringLiteral("저장"), this);
    save_->setDefault(true);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(editor_, &QPlainTextEdit::textChanged, this, &PromptEditor::refresh);
    connect(reset_, &QPushButton::clicked, this,
            [this] { editor_->setPlainText(LiveSummaryPrompt::defaultInstructions); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        LiveSummaryPrompt::setInstructions(editor_->toPlainText(), prefs_);
        accept();
    });
    refresh();
}

void PromptEditor::refresh() {
    const QString draft = editor_->toPlainText();
    const QString warning = warningText(draft);
    warning_->setText(QStringLiteral("⚠ ") + warning);
    warning_->setVisible(!warning.isEmpty());
    reset_->setEnabled(draft != LiveSummaryPrompt::defaultInstructions);
}

} // namespace vt
