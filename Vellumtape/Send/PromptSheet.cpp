/*
 * Edits a working copy of a prompt and writes it to the send model only on commit. The copy,
 * `form_`, is filled from the prompt being edited or from the opening form, and the widgets start
 * from it. Name and instructions flow back into it on every change, because they decide whether
 * saving is allowed. Note and the two switches flow back only at commit, so form() shows their old
 * values until then. Cancelling leaves the model as it was.
 */
#include "Vellumtape/Send/PromptSheet.h"

#include "Vellumtape/Send/SendSheetStyle.h"
#include "VellumtapeCore/Support/KoreanParticle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {
namespace {

QPlainTextEdit* editor(int minHeight, QWidget* parent) {
    auto* e = new QPlainTextEdit(parent);
    e->setMinimumHeight(minHeight);
    // Tab moves on to the next field instead of typing a tab character, so the sheet can be walked
    // through by keyboard.
    e->setTabChangesFocus(true);
    e->setStyleSheet(QStringLiteral("QPlainTextEdit{border:1px solid rgba(128,128,128,77);border-radius:6px;}"));
    return e;
}

// Ties a caption to its field with a 4 px gap, against the 12 px between groups in the column. The
// column owns the returned layout.
QVBoxLayout* group(QVBoxLayout* column) {
    auto* g = new QVBoxLayout;
    g->setSpacing(4);
    column->addLayout(g);
    return g;
}

} // namespace

// An empty `editing` means a new prompt; this picks the title and is passed on to the button
// helper as well.
PromptSheet::PromptSheet(SendModel* send, const std::optional<SendPrompt>& editing, QWidget* parent)
    : QDialog(parent), sendModel_(send), form_(PromptForm::opening(editing)) {
    setWindowModality(Qt::WindowModal);
    const bool adding = !editing;
    setWindowTitle(adding ? QStringLiteral("프롬프트 추가") : QStringLiteral("프롬프트 수정"));
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(SendSheetStyle::headline(windowTitle(), this));

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("이름"), this));
    name_ = new QLineEdit(form_.name, this);
    name_->setPlaceholderText(QStringLiteral("예: 액션아이템만"));
    nameRow->addWidget(name_, 1);
    column->addLayout(nameRow);

    QVBoxLayout* g1 = group(column);
    g1->addWidget(SendSheetStyle::caption(QStringLiteral("지시문"), this));
    instructions_ = editor(120, this);
    instructions_->setPlainText(form_.instructions);
    g1->addWidget(instructions_);

    QVBoxLayout* g2 = group(column);
    g2->addWidget(SendSheetStyle::caption(QStringLiteral("안내 멘트(선택)"), this));
    note_ = editor(44, this);
    note_->setMaximumHeight(64);
    note_->setPlainText(form_.note);
    g2->addWidget(note_);
    g2->addWidget(SendSheetStyle::caption(
        QStringLiteral("결과와 함께 ") + KoreanParticle::attach(QStringLiteral("Slack"), QStringLiteral("에")) +
            QStringLiteral(" 붙습니다 — 파일 첨부는 파일 위 코멘트로, 메시지는 이름 아래 줄로. *굵게* ") +
            KoreanParticle::attach(QStringLiteral("_기울임_"), KoreanParticle::Pair::object) +
            QStringLiteral(" 쓸 수 있습니다. 참석자에게 공유할 때도 같이 갑니다."),
        this));

    auto* outputRow = new QHBoxLayout;
    outputRow->setSpacing(0);
    outputRow->addWidget(new QLabel(QStringLiteral("결과 형식"), this));
    outputRow->addSpacing(8);
    outputs_ = new QButtonGroup(this);
    outputs_->setExclusive(true);
    for (SendPromptOutput o : SendPromptOutputs::allCases()) {
        auto* b = new QPushButton(SendPromptOutputs::label(o), this);
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setChecked(o == form_.output);
        // The enum value serves as button id; idClicked casts it back and outputButton looks
        // buttons up by it.
        outputs_->addButton(b, int(o));
        outputRow->addWidget(b);
    }
    outputRow->addStretch();
    column->addLayout(outputRow);
    // idClicked comes from user clicks only, so the setChecked calls above do not run this. The
    // typed text is copied into the form first, since setOutput works on the form and may change
    // the instructions; the result is then put back into the editor. Without the first step, the
    // form would have to be current by other means. Setting the text also emits textChanged, so
    // refresh updates the save button.
    connect(outputs_, &QButtonGroup::idClicked, this, [this](int id) {
        form_.instructions = instructions_->toPlainText();
        form_.setOutput(SendPromptOutput(id));
        instructions_->setPlainText(form_.instructions);
    });

    QVBoxLayout* g3 = group(column);
    split_ = new QCheckBox(QStringLiteral("긴 회의록을 나눠서 처리"), this);
    split_->setChecked(form_.split);
    g3->addWidget(split_);
    g3->addWidget(SendSheetStyle::caption(
        QStringLiteral("회의록을 조각내 따로 처리하고 이어붙입니다. 전문처럼 한 줄씩 다듬는 프롬프트에만 켜세요 — 회의 전체를 놓고 판단하는 "
                       "요약 같은 프롬프트에 켜면 조각마다 따로 답합니다."),
        this));
    QVBoxLayout* g4 = group(column);
    selfOnly_ = new QCheckBox(QStringLiteral("본인만 읽는 문서"), this);
    selfOnly_->setChecked(form_.selfOnly);
    g4->addWidget(selfOnly_);
    g4->addWidget(SendSheetStyle::caption(
        QStringLiteral("참석자에게 줄에 나타나지 않습니다. 소통회고처럼 상대방 평가가 섞이는 프롬프트에 켜세요."), this));

    column->addWidget(SendSheetStyle::caption(
        QStringLiteral("여기 적은 텍스트가 그대로 ") + KoreanParticle::attach(QStringLiteral("Anthropic(Claude)"), QStringLiteral("에")) +
            QStringLiteral(" 갑니다 — 출력 스타일 규칙도 본문에서 고치세요. {transcript} 자리에 회의록이 들어갑니다(없으면 "
                           "지시문 뒤에 붙습니다). 결과는 고른 형식으로 DM 스레드 댓글에 달립니다."),
        this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    save_ = SendSheetStyle::addCancelAndSave(this, buttons, adding);
    connect(save_, &QPushButton::clicked, this, &PromptSheet::commit);
    column->addLayout(buttons);

    // Connected after the fields are filled and `save_` exists, because refresh uses that button.
    // The direct call below sets its first enabled state, as no signal has arrived yet.
    connect(name_, &QLineEdit::textChanged, this, &PromptSheet::refresh);
    connect(instructions_, &QPlainTextEdit::textChanged, this, &PromptSheet::refresh);
    refresh();
    // As tall as the content at the fixed width, wrapped texts included.
    SendSheetStyle::fitToContent(this);
}

// Null if the group holds no button for this output.
QPushButton* PromptSheet::outputButton(SendPromptOutput output) const {
    return qobject_cast<QPushButton*>(outputs_->button(int(output)));
}

void PromptSheet::refresh() {
    form_.name = name_->text();
    form_.instructions = instructions_->toPlainText();
    save_->setEnabled(form_.canSave());
}

// Public, so it can run without a click on the button; it therefore reads the fields again and
// checks canSave itself. A refused commit leaves the sheet open.
void PromptSheet::commit() {
    refresh();
    // Return does not save while the button is disabled.
    if (!form_.canSave()) return;
    form_.note = note_->toPlainText();
    form_.split = split_->isChecked();
    form_.selfOnly = selfOnly_->isChecked();
    // With the model gone, the sheet closes and the edit is dropped.
    if (sendModel_) form_.commit(*sendModel_);
    accept();
}

} // namespace vt
