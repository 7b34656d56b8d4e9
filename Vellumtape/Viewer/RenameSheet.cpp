/*
 * Lays out a dialog that offers a speaker's name from several sources and stores the chosen one in
 * the model. The draft's button, the candidate chips and the text field all write to the shared
 * view state's nameInput, and commitRename() reads the name from there, not from the field. The
 * sections for the draft and the chips appear when there is something to show. However the dialog
 * finishes, the rename target in the view state is cleared.
 */
#include "Vellumtape/Viewer/RenameSheet.h"

#include "VellumtapeCore/Support/TextUnicode.h"
#include "Vellumtape/Viewer/SpeakerPanel.h"
#include "Vellumtape/Widgets/FlowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vt {

// The model is used directly while building, so it must exist here; later it may go away, which
// commitRename checks. The view state is held as a plain pointer and must outlive the sheet.
RenameSheet::RenameSheet(SessionModel* model, TranscriptViewState* state, QString speakerId, QWidget* parent)
    : QDialog(parent), model_(model), state_(state), speakerId_(std::move(speakerId)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(model->displayName(speakerId_) + QStringLiteral(" 이름 바꾸기"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(12);
    auto* title = new QLabel(model->displayName(speakerId_) + QStringLiteral(" 이름 바꾸기"), this);
    // Names are shown literally, so one that contains markup is not rendered.
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    col->addWidget(title);

    if (const SpeakerDraft* draft = model->draftPhase().readyDraft()) {
        const auto name = draft->name(speakerId_);
        const auto evidence = draft->evidenceFor(speakerId_);
        // A ready draft may lack a name, evidence or both. With evidence alone the block still
        // appears, saying that no name was found and offering no apply button.
        if (name || evidence) {
            auto* block = new QFrame(this);
            block->setObjectName(QStringLiteral("draftBlock"));
            // The selector is tied to the object name, so the labels and the button inside do not
            // take on the background.
            block->setStyleSheet(QStringLiteral("#draftBlock{background:rgba(110,110,115,20);border-radius:8px;}"));
            block->setFixedWidth(320);
            auto* inner = new QVBoxLayout(block);
            inner->setContentsMargins(10, 10, 10, 10);
            inner->setSpacing(6);
            auto* line = new QHBoxLayout;
            auto* proposal = new QLabel(QStringLiteral("\u2728 초안: ") + (name ? *name : QStringLiteral("이름을 찾지 못했습니다")), block);
            proposal->setTextFormat(Qt::PlainText);
            line->addWidget(proposal, 1);
            if (name) {
                auto* apply = new QPushButton(QStringLiteral("이 이름 적용"), block);
                // The name is copied into the handler, since the draft belongs to the model and
                // may change while the sheet is open. The handler sets the input first, because
                // commitRename reads it from the state.
                connect(apply, &QPushButton::clicked, this, [this, n = *name] {
                    state_->nameInput = n;
                    commitRename();
                });
                line->addWidget(apply);
            }
            inner->addLayout(line);
            if (evidence) {
                auto* scroll = new QScrollArea(block);
                scroll->setFrameShape(QFrame::NoFrame);
                scroll->setWidgetResizable(true);
                // Long evidence scrolls within this height and does not stretch the sheet.
                scroll->setMaximumHeight(90);
                auto* text = new QLabel(*evidence, scroll);
                text->setTextFormat(Qt::PlainText);
                text->setWordWrap(true);
                text->setTextInteractionFlags(Qt::TextSelectableByMouse);
                scroll->setWidget(text);
                inner->addWidget(scroll);
            }
            col->addWidget(block);
        }
    }

    const QStringList names = SpeakerPanel::candidates(*model, speakerId_);
    if (!names.isEmpty()) {
        auto* chips = new QWidget(this);
        chips->setFixedWidth(320);
        auto* flow = new FlowLayout(chips, 5);
        for (const QString& n : names) {
            auto* chip = new QPushButton(n, chips);
            chip->setStyleSheet(QStringLiteral("QPushButton{background:rgba(0,122,255,41);border:none;border-radius:10px;"
                                               "padding:3px 9px;}"));
            connect(chip, &QPushButton::clicked, this, [this, n] {
                // A chip replaces whatever was typed and saves at once, without passing through
                // the field.
                state_->nameInput = n;
                commitRename();
            });
            flow->addWidget(chip);
        }
        col->addWidget(chips);
    }

    // The field starts from the state's input, so whoever opens the sheet decides the initial
    // text.
    field_ = new QLineEdit(state_->nameInput, this);
    field_->setPlaceholderText(QStringLiteral("이름"));
    field_->setFixedWidth(320);
    // textEdited is emitted for the user's edits and not for setText, so the state follows typing
    // alone.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->nameInput = t; });
    col->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    auto* save = new QPushButton(QStringLiteral("저장"), this);
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &RenameSheet::commitRename);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    col->addLayout(buttons);
    // finished comes after accept as well as reject, so saving, cancelling and Escape all clear
    // the target.
    connect(this, &QDialog::finished, this, [this] { state_->renameTarget.reset(); });
    // Typing goes into the name, and Enter saves it, also where attendee chips come first.
    field_->setFocus();
}

void RenameSheet::commitRename() {
    // With the model gone there is nothing to name, and the sheet stays open.
    if (!model_) return;
    const QString name = TextUnicode::trimmed(state_->nameInput);
    // Input of spaces alone is trimmed to empty and so removes the name; " A " is stored as "A".
    // Removing a name is not reported as a renaming to the coach.
    if (name.isEmpty()) {
        model_->removeSpeakerName(speakerId_);
    } else {
        model_->setSpeakerName(speakerId_, name);
        model_->markCoachRenamed();
        model_->noteSpeakerNamed();
    }
    accept();
}

} // namespace vt
