/*
 * Builds the column in which the user names speakers, and keeps its widgets in step with the
 * session model and a shared view state. Clicks and typing write to those two, and the handlers
 * that name or select then go through changed(), which calls rebuild() and tells the window.
 * rebuild() works out which speaker has the card, makes a text key for the header and for each
 * speaker, and replaces just the parts whose key differs from the last one; a different speaker
 * list builds the whole column anew. The text being typed lives in the view state, not in the
 * field, so it survives the replacement of the card. Whatever a part displays therefore has to be
 * in its key as well, or the part stays on screen unchanged.
 */
#include "Vellumtape/Viewer/SpeakerPanel.h"

#include "VellumtapeCore/Support/TextUnicode.h"
#include "Vellumtape/Viewer/SpeakerPalette.h"
#include "Vellumtape/Widgets/BusySpinner.h"
#include "Vellumtape/Widgets/FlowLayout.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/SlimScrollBarStyle.h"

#include "Vellumtape/Widgets/RoleText.h"
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vt {

namespace {

// Names, transcript lines and messages go through here, so the format is fixed to plain text: a
// "<b>" in a spoken line shows as typed instead of being read as rich text. A pointSize of 0 keeps
// the inherited font size.
QLabel* plainLabel(const QString& text, QWidget* parent, double pointSize = 0, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (pointSize > 0) {
        QFont f = label->font();
        f.setPointSizeF(pointSize);
        label->setFont(f);
    }
    if (secondary) SecondaryText::apply(label);
    return label;
}

// The radius is half the side in whole pixels: a size of 8 gives 4, a size of 7 gives 3.
QLabel* dot(const QColor& color, int size, QWidget* parent) {
    auto* d = new QLabel(parent);
    d->setFixedSize(size, size);
    d->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(color.name()).arg(size / 2));
    return d;
}

// Keeps a sample's play glyph on the first line of its text. The text is drawn centred in a
// row two lines high, so a one-line text sits half a line below where a two-line one
// begins; the glyph (from a symbol font of its own height) follows it, centred on that line.
class GlyphOnFirstLine : public QObject {
public:
    // The text label is the parent, so this object goes when the label does and nobody has to keep
    // the pointer.
    GlyphOnFirstLine(QLabel* glyph, QLabel* text) : QObject(text), glyph_(glyph), text_(text) {
        text->installEventFilter(this);
    }

protected:
    // Watches the text label, whose position and size are what the glyph depends on. Returning
    // false lets the label handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show) place();
        return false;
    }

private:
    // Finds the centre of the first line from the number of lines the text wraps to, held to 1 or
    // 2 because the row shows no more. With a line spacing of 16 and a label 34 high, a one-line
    // text has its centre at 9 + 8 = 17 below the label's top, a two-line text at 1 + 8 = 9.
    void place() {
        const int line = text_->fontMetrics().lineSpacing();
        const int wrapped = text_->heightForWidth(text_->width());
        const int lines = std::clamp(int(std::lround(double(wrapped) / line)), 1, 2);
        const int firstLineCentre = text_->y() + (text_->height() - lines * line) / 2 + line / 2;
        glyph_->move(glyph_->x(), firstLineCentre - glyph_->height() / 2);
    }

    QLabel* glyph_;
    QLabel* text_;
};

} // namespace

// The state is held as a plain pointer and belongs to the caller, so it has to outlive the panel.
// The column layout must exist before rebuild(), which fills it.
SpeakerPanel::SpeakerPanel(SessionModel* model, TranscriptViewState* state, QWidget* parent)
    : QWidget(parent), model_(model), state_(state) {
    setFixedWidth(280);
    setAutoFillBackground(true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    rebuild();
}

// A session with a single speaker has nobody to tell apart, so at least two are needed. Being
// static, this can be asked before a panel exists.
bool SpeakerPanel::shows(const SessionModel& model, const TranscriptViewState& state) {
    return model.phase().is(SessionModel::Phase::ready) && model.speakerIds().size() >= 2 && !state.panelClosed &&
           !model.isSample();
}

// Decides who gets the card, in this order: the speaker chosen in the state, if the session still
// has it; the first speaker without a name; the first speaker; nobody when the list is empty. With
// A named, B and C unnamed and no choice made, the card is B's.
std::optional<QString> SpeakerPanel::selectedSpeaker(const SessionModel& model, const TranscriptViewState& state) {
    const QStringList& ids = model.speakerIds();
    if (state.panelSpeaker && ids.contains(*state.panelSpeaker)) return state.panelSpeaker;
    for (const QString& id : ids)
        if (!model.hasName(id)) return id;
    if (!ids.isEmpty()) return ids.first();
    return std::nullopt;
}

// The draft's proposal is left out because the card already offers it on its own line with its own
// button.
QStringList SpeakerPanel::candidates(const SessionModel& model, const QString& speakerId) {
    QStringList names = model.unusedAttendees();
    if (const SpeakerDraft* draft = model.draftPhase().readyDraft())
        if (const auto proposal = draft->name(speakerId)) names.removeAll(*proposal);
    return names;
}

// The counts in the middle case are speakers and proposals: 4 speakers with 3 proposed names read
// as 3 of 4 guessed, and that stays so until no proposal is left to apply.
QString SpeakerPanel::draftSummary(const SessionModel& model, const SpeakerDraft& draft) {
    if (draft.namedCount() == 0) return QStringLiteral("이름은 못 찾았지만 화자마다 무엇을 한 사람인지는 정리했습니다.");
    const qsizetype speakers = model.speakerIds().size();
    // A proposal left to decide on: the draft's guess is what there is to look at.
    if (!model.applicableDraftSpeakers().isEmpty())
        return QStringLiteral("%1명 중 %2명 추정 — 맞는지 보고 정해 주세요.").arg(speakers).arg(draft.namedCount());
    // Every proposal taken or overruled: what is left is what the names are now.
    const qsizetype unnamed = std::count_if(model.speakerIds().begin(), model.speakerIds().end(),
                                            [&model](const QString& id) { return !model.hasName(id); });
    if (unnamed > 0) return QStringLiteral("%1명 중 %2명은 이름이 없습니다 — 직접 정해 주세요.").arg(speakers).arg(unnamed);
    return QStringLiteral("화자 %1명 모두 이름을 정했습니다. 회의록과 요약에 그대로 실립니다.").arg(speakers);
}

QString SpeakerPanel::idleSummary(const SessionModel& model) {
    // A transcript opened again keeps its names but not its draft: when every speaker has
    // one, that is what the line says.
    const QStringList ids = model.speakerIds();
    // The test for an empty list is needed because all_of is true for one, which would announce
    // that all 0 speakers are named.
    const bool allNamed = !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [&model](const QString& id) { return model.hasName(id); });
    if (allNamed) return QStringLiteral("화자 %1명 모두 이름을 정했습니다. 회의록과 요약에 그대로 실립니다.").arg(ids.size());
    return QStringLiteral("화자 이름을 붙이면 회의록과 요약에 그대로 실립니다.");
}

// The panel is rebuilt before the signal goes out, so a listener finds it up to date. rebuild()
// itself does not emit, so a listener may call it without starting a loop.
void SpeakerPanel::changed() {
    rebuild();
    emit stateChanged();
}

// Refills the field from the model even when the speaker already has the card, so text typed but
// not confirmed is dropped. Setting inputFor_ along with the input tells rebuild() that the field
// already belongs to this speaker.
void SpeakerPanel::selectSpeaker(const QString& id) {
    state_->panelSpeaker = id;
    state_->panelInput = model_->speakerNames().value(id);
    inputFor_ = id;
    changed();
}

// Takes the name as given, without trimming; the input of the field goes through commitPanelName()
// instead. The name is stored before advancePanel(), whose rebuild reads it back from the model.
void SpeakerPanel::applyName(const QString& name, const QString& id) {
    model_->setSpeakerName(id, name);
    model_->markCoachRenamed();
    model_->noteSpeakerNamed();
    advancePanel(id);
}

// An empty or blank input takes the name away and stays with the speaker, while a real one is
// stored trimmed and moves the card on. The confirm button is disabled for blank input, so the
// removal is reached through the Return key.
void SpeakerPanel::commitPanelName(const QString& id) {
    const QString name = TextUnicode::trimmed(state_->panelInput);
    if (name.isEmpty()) {
        model_->removeSpeakerName(id);
        changed();
        return;
    }
    model_->setSpeakerName(id, name);
    model_->markCoachRenamed();
    model_->noteSpeakerNamed();
    advancePanel(id);
}

// Searches from the top of the list, not from the speaker just done: with A and C unnamed,
// finishing B leads to A. When nobody else is unnamed the choice stays empty and selectedSpeaker()
// picks the card.
void SpeakerPanel::advancePanel(const QString& from) {
    state_->panelSpeaker.reset();
    for (const QString& id : model_->speakerIds())
        if (id != from && !model_->hasName(id)) {
            state_->panelSpeaker = id;
            break;
        }
    state_->panelInput.clear();
    inputFor_.reset(); // the card that comes next shows its speaker's name, if it has one
    changed();
}

// nameField_ may be read only after selectSpeaker(), whose rebuild can replace the field. It is
// null when there is no card, as with an empty speaker list.
void SpeakerPanel::editName(const QString& id) {
    selectSpeaker(id);
    if (!nameField_) return;
    scroll_->ensureWidgetVisible(nameField_);
    nameField_->setFocus(Qt::MouseFocusReason);
    nameField_->selectAll();
}

// The selection is asked for after the name is gone, since the loss of a name can itself move the
// card to this speaker. Text being typed for a different speaker who keeps the card is left alone.
void SpeakerPanel::clearName(const QString& id) {
    model_->removeSpeakerName(id);
    if (selectedSpeaker(*model_, *state_) == id) state_->panelInput.clear();
    changed();
}

// The returned reference points into the hash, and a later call that adds a speaker or clears the
// cache can invalidate it. Use it up or copy from it before calling again.
const SpeakerPanel::Tally& SpeakerPanel::tally(const QString& id) {
    // Holding a copy of the list makes the sharing test a cheap and reliable sign of change: as
    // long as the copy exists, a write to the model's list has to detach it first. The deleted set
    // is compared by content.
    if (!talliedLines_.isSharedWith(model_->utterances()) || talliedExcluded_ != model_->excluded()) {
        talliedLines_ = model_->utterances();
        talliedExcluded_ = model_->excluded();
        tallies_.clear();
    }
    auto it = tallies_.find(id);
    if (it == tallies_.end()) {
        Tally t;
        // Without as_const the loop would call the non-const begin(), which detaches the copy; the
        // sharing test above would then fail on the next call and the cache would be thrown away
        // each time.
        for (const Utterance& u : std::as_const(talliedLines_))
            t.kept += u.speakerId == id && !talliedExcluded_.contains(u.id) ? 1 : 0;
        t.samples = model_->representativeUtterances(id, SessionModel::representativeLimit);
        it = tallies_.insert(id, t);
    }
    return *it;
}

QWidget* SpeakerPanel::header() {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(6);
    auto* title = new QHBoxLayout;
    auto* heading = plainLabel(QStringLiteral("화자 확인"), box);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    title->addWidget(heading);
    title->addStretch();
    auto* close = new QToolButton(box);
    close->setText(QStringLiteral("\u25E8"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("닫습니다. 머리글의 [화자 확인]으로 다시 엽니다"));
    // Closing does not rebuild anything. It sets the flag that makes shows() answer false and
    // leaves it to the receiver of the signal to act on it.
    connect(close, &QToolButton::clicked, this, [this] {
        state_->panelClosed = true;
        emit stateChanged();
    });
    title->addWidget(close);
    col->addLayout(title);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    const SpeakerDraftPhase& phase = model_->draftPhase();
    switch (phase.kind) {
    case SpeakerDraftPhase::idle:
        status->addWidget(plainLabel(idleSummary(*model_), box, 9, true), 1);
        break;
    case SpeakerDraftPhase::running: {
        auto* spinner = new BusySpinner(12, box);
        status->addWidget(spinner);
        status->addWidget(plainLabel(QStringLiteral("이름 초안을 만드는 중… 회의가 길면 1분쯤 걸립니다."), box, 9, true), 1);
        break;
    }
    case SpeakerDraftPhase::failed: {
        status->addWidget(plainLabel(phase.message, box, 9, true), 1);
        auto* again = new QPushButton(QStringLiteral("다시"), box);
        // Nothing is rebuilt here; the header shows the new phase at the next rebuild(), since the
        // phase is part of its key.
        connect(again, &QPushButton::clicked, this, [this] { model_->requestSpeakerDraft(); });
        status->addWidget(again, 0, Qt::AlignTop);
        break;
    }
    case SpeakerDraftPhase::ready: {
        status->addWidget(plainLabel(draftSummary(*model_, phase.draft), box, 9, true), 1);
        const qsizetype n = model_->applicableDraftSpeakers().size();
        if (n > 0) {
            auto* all = new QPushButton(QStringLiteral("전부 적용 (%1)").arg(n), box);
            all->setObjectName(QStringLiteral("applyAll"));
            // Unlike a single name, this does not go through advancePanel(): a speaker chosen by
            // hand keeps the card.
            connect(all, &QPushButton::clicked, this, [this] {
                model_->applyAllDraft();
                model_->noteSpeakerNamed();
                changed();
            });
            status->addWidget(all, 0, Qt::AlignTop);
        }
        break;
    }
    }
    col->addLayout(status);
    return box;
}

// The id is captured by value because the button outlives the call that made it, and the reference
// passed in may not.
QWidget* SpeakerPanel::clearNameButton(const QString& id, QWidget* parent) {
    auto* clear = new QToolButton(parent);
    clear->setText(QStringLiteral("\u21B6"));
    clear->setAutoRaise(true);
    clear->setToolTip(QStringLiteral("이름을 되돌립니다"));
    connect(clear, &QToolButton::clicked, this, [this, id] { clearName(id); });
    return clear;
}

// At the right of the name stands either the draft's proposal, for a speaker still unnamed, or a
// check mark for a named one. A speaker with neither name nor proposal gets nothing there.
QWidget* SpeakerPanel::row(const QString& id) {
    auto* box = new QWidget(body_);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(8, 5, 8, 5);
    line->setSpacing(6);
    auto* button = new QPushButton(box);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(2, 0, 2, 0);
    inner->setSpacing(6);
    inner->addWidget(dot(SpeakerPalette::color(model_->speakerIndex(id)), 7, button));
    inner->addWidget(plainLabel(model_->displayName(id), button, 10));
    inner->addStretch();
    const SpeakerDraft* draft = model_->draftPhase().readyDraft();
    if (!model_->hasName(id) && draft && draft->name(id)) {
        inner->addWidget(plainLabel(QStringLiteral("\u2728 ") + *draft->name(id), button, 9, true));
    } else if (model_->hasName(id)) {
        auto* check = plainLabel(QStringLiteral("\u2713"), button, 9);
        RoleText::applyOn(check, RoleColor::Role::success, button->palette().color(QPalette::Button));
        inner->addWidget(check);
    }
    // A push button takes its size hint from its own text and icon, not from a layout placed
    // inside it, so the room for the labels is set by hand.
    button->setMinimumHeight(24);
    connect(button, &QPushButton::clicked, this, [this, id] { selectSpeaker(id); });
    line->addWidget(button, 1);
    if (model_->hasName(id)) line->addWidget(clearNameButton(id, box));
    return box;
}

// Besides returning the card, this points nameField_ at the new field. rebuild() relies on that
// and on there being one card at a time.
QWidget* SpeakerPanel::card(const QString& id) {
    auto* box = new QFrame(body_);
    box->setObjectName(QStringLiteral("speakerCard"));
    // The selector by object name keeps the border on the card; a bare rule would also reach the
    // labels and other widgets inside it.
    box->setStyleSheet(QStringLiteral("#speakerCard{border:1px solid rgba(110,110,115,64);border-radius:8px;}"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(8);
    const QColor color = SpeakerPalette::color(model_->speakerIndex(id));

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(dot(color, 8, box));
    auto* name = plainLabel(model_->displayName(id), box, 10);
    QFont semi = name->font();
    semi.setWeight(QFont::DemiBold);
    name->setFont(semi);
    title->addWidget(name, 1);
    title->addWidget(plainLabel(QStringLiteral("발화 %1").arg(tally(id).kept), box, 8, true));
    if (model_->hasName(id)) title->addWidget(clearNameButton(id, box));
    col->addLayout(title);

    // The name row comes right under the name: at the window's default size it is in view
    // with the card's top, however much the draft, the lines and the chips below take.
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameField_ = new QLineEdit(state_->panelInput, box);
    nameField_->setPlaceholderText(QStringLiteral("이름"));
    auto* confirm = new QPushButton(QStringLiteral("확인"), box);
    confirm->setEnabled(!TextUnicode::trimmed(state_->panelInput).isEmpty());
    // textEdited reports the user's typing and not changes made by code. The handler stores the
    // text without calling changed(), so the field is not replaced under the cursor at each key;
    // the card is rebuilt with this text at the next rebuild().
    connect(nameField_, &QLineEdit::textEdited, this, [this, confirm](const QString& text) {
        state_->panelInput = text;
        confirm->setEnabled(!TextUnicode::trimmed(text).isEmpty());
    });
    connect(nameField_, &QLineEdit::returnPressed, this, [this, id] { commitPanelName(id); });
    connect(confirm, &QPushButton::clicked, this, [this, id] { commitPanelName(id); });
    nameRow->addWidget(nameField_, 1);
    nameRow->addWidget(confirm);
    col->addLayout(nameRow);

    if (const SpeakerDraft* draft = model_->draftPhase().readyDraft()) {
        if (const auto proposal = draft->name(id)) {
            auto* line = new QHBoxLayout;
            line->addWidget(plainLabel(QStringLiteral("\u2728 ") + *proposal, box, 10), 1);
            // Once the speaker bears exactly the proposed name there is nothing to apply, so the
            // proposal stays visible without its button.
            if (model_->speakerNames().value(id) != *proposal) {
                auto* apply = new QPushButton(QStringLiteral("적용"), box);
                connect(apply, &QPushButton::clicked, this, [this, p = *proposal, id] { applyName(p, id); });
                line->addWidget(apply);
            }
            col->addLayout(line);
        } else if (draft->evidenceFor(id)) {
            col->addWidget(plainLabel(QStringLiteral("\u2728 이름을 찾지 못했습니다"), box, 10, true));
        }
        if (const auto evidence = draft->evidenceFor(id)) {
            // Evidence scrolls within its own area so that a long one cannot push the samples and
            // chips far down. A text 60 px tall gets 68 px; one of 120 px would need 128 and is
            // held at 96.
            auto* scroll = new QScrollArea(box);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            auto* text = plainLabel(*evidence, scroll, 9, true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            scroll->setWidget(text);
            // As tall as the text, at most 96 px (the card is 280 − 2 × 12 − 2 × 10 wide).
            scroll->setFixedHeight(std::min(96, text->heightForWidth(230) + 8));
            col->addWidget(scroll);
        }
    }

    // Copied out of the cache, as the reference from tally() is not meant to be kept; the copy
    // shares its data and costs little.
    const QList<Utterance> samples = tally(id).samples;
    if (!samples.isEmpty()) {
        col->addWidget(plainLabel(QStringLiteral("이 화자가 한 말"), box, 8, true));
        for (const Utterance& u : samples) {
            auto* play = new QPushButton(box);
            play->setFlat(true);
            play->setToolTip(QStringLiteral("여기부터 재생합니다"));
            auto* inner = new QHBoxLayout(play);
            inner->setContentsMargins(2, 2, 2, 2);
            inner->setSpacing(5);
            auto* icon = plainLabel(QStringLiteral("\u25B7"), play, 9);
            icon->setStyleSheet(QStringLiteral("color:%1;").arg(RoleColor::readable(color, {palette().color(QPalette::Window)}).name()));
            icon->setWordWrap(false);
            icon->setAlignment(Qt::AlignCenter);
            // The icon is not in the layout, so nothing else gives it a size, and its width is
            // needed below to reserve room for it.
            icon->adjustSize();
            // Placed by hand beside the text's first line; the layout keeps its room.
            icon->move(inner->contentsMargins().left(), inner->contentsMargins().top());
            inner->addSpacing(icon->width() + inner->spacing());
            auto* text = plainLabel(u.text, play, 9);
            text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
            inner->addWidget(text, 1);
            new GlyphOnFirstLine(icon, text);
            // Two lines are reserved even for a short text, so sample rows have the same minimum
            // height: with a line spacing of 16 the text may take 34 px and the button at least
            // 40.
            play->setMinimumHeight(text->fontMetrics().lineSpacing() * 2 + 8);
            connect(play, &QPushButton::clicked, this, [this, start = u.start] {
                model_->markCoachPlayed();
                model_->play(start);
            });
            col->addWidget(play);
        }
    }

    const QStringList names = candidates(*model_, id);
    if (!names.isEmpty()) {
        auto* chips = new QWidget(box);
        auto* flow = new FlowLayout(chips, 5);
        for (const QString& n : names) {
            auto* chip = new QPushButton(n, chips);
            chip->setStyleSheet(QStringLiteral("QPushButton{background:rgba(0,122,255,41);border:none;border-radius:9px;"
                                               "padding:2px 8px;}"));
            connect(chip, &QPushButton::clicked, this, [this, n, id] { applyName(n, id); });
            flow->addWidget(chip);
        }
        col->addWidget(chips);
    }

    return box;
}

// The number of applicable proposals needs its own place beside the summary, which counts all
// proposals. After one of two is applied the summary still reads the same, but the number on the
// button has to go from 2 to 1.
QString SpeakerPanel::headerKey() const {
    const SpeakerDraftPhase& phase = model_->draftPhase();
    QStringList key{QString::number(int(phase.kind)), phase.message};
    if (phase.kind == SpeakerDraftPhase::idle) key << idleSummary(*model_);
    if (phase.kind == SpeakerDraftPhase::ready)
        key << draftSummary(*model_, phase.draft) << QString::number(model_->applicableDraftSpeakers().size());
    return key.join(QChar(0x1F));
}

// Starts with the kind of part, so selecting or leaving a speaker changes the key and swaps row
// for card. The control character 0x1E stands for "no proposal" or "no evidence" and keeps that
// apart from an empty text. The tally is consulted for the card alone, as rows show no counts.
QString SpeakerPanel::speakerKey(const QString& id, bool selected) {
    QStringList key{selected ? QStringLiteral("card") : QStringLiteral("row"), model_->displayName(id),
                    QString::number(model_->speakerIndex(id)), model_->speakerNames().value(id)};
    if (const SpeakerDraft* draft = model_->draftPhase().readyDraft())
        key << draft->name(id).value_or(QStringLiteral("\x1E")) << draft->evidenceFor(id).value_or(QStringLiteral("\x1E"));
    if (selected) {
        const Tally& t = tally(id);
        key << QString::number(t.kept);
        for (const Utterance& u : t.samples) key << u.id.toString();
        key << candidates(*model_, id) << state_->panelInput;
    }
    return key.join(QChar(0x1F));
}

void SpeakerPanel::keepFocusFrom(QWidget* going) {
    // The focus in a part that goes would move on to the next focusable widget, and the list
    // would scroll to wherever that lies (a row under a tall card): it stays with the panel.
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == going || going->isAncestorOf(focus))) setFocus(Qt::OtherFocusReason);
}

// The index counts in parts_, not in the layout, which is searched for the old widget itself. A
// part that is not visible is reported as a change of height, since its geometry is no guide.
bool SpeakerPanel::replace(QLayout* layout, qsizetype index, QWidget* part) {
    QWidget* old = parts_[index];
    keepFocusFrom(old);
    // A part as tall as the one it replaces takes its place as it is; a taller or shorter
    // one changes the height of what holds it.
    const int width = old->width();
    const int height = part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
    const bool sameHeight = old->isVisible() && height == old->height();
    if (sameHeight) part->setGeometry(old->geometry());
    // replaceWidget() hands back the old layout item, which the caller has to delete; the old
    // widget is not deleted with it.
    delete layout->replaceWidget(old, part);
    part->show(); // counted by the layout now, not once a queued show comes
    old->hide();
    // Deferred because the click or key press that led here may come from a widget inside this
    // very part, whose handler is still running.
    old->deleteLater();
    parts_[index] = part;
    return !sameHeight;
}

void SpeakerPanel::rebuild() {
    if (!model_) return;
    // Read before any part is replaced, since keepFocusFrom() moves the focus to the panel and the
    // answer would be lost.
    const bool hadFocus = nameField_ && nameField_->hasFocus();
    const auto selected = selectedSpeaker(*model_, *state_);
    // A card the panel moved to by itself (every speaker named: back to the first; a name
    // given elsewhere) shows its speaker's name in the field, as a selected one does, never
    // an empty field or what was typed for another speaker.
    if (selected != inputFor_) {
        state_->panelInput = selected ? model_->speakerNames().value(*selected) : QString();
        inputFor_ = selected;
    }
    // The keys are made after the input has been settled above, because the card's key contains
    // it.
    const QStringList& ids = model_->speakerIds();
    QStringList keys{headerKey()};
    for (const QString& id : ids) keys << speakerKey(id, selected == id);

    bool cardBuilt = false;
    if (body_ && ids == builtIds_) {
        // The same speakers: only the parts whose content changed are built again.
        if (keys[0] != builtKeys_[0]) replace(column_, 0, header());
        auto* list = static_cast<QVBoxLayout*>(body_->layout());
        bool resized = false;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            if (keys[i + 1] == builtKeys_[i + 1]) continue;
            // Only the part that holds the current field clears the pointer. When the card moves
            // up from C to A, A's new card has already set nameField_ by the time C's old card
            // goes, and that pointer must be kept.
            if (parts_[i + 1]->isAncestorOf(nameField_)) nameField_ = nullptr;
            const bool card = selected == ids[i];
            // replace() stands before the "or" so that it runs for each changed part; the other
            // way round, it would be skipped once one part had changed height.
            resized = replace(list, i + 1, card ? this->card(ids[i]) : row(ids[i])) || resized;
            cardBuilt = cardBuilt || card;
        }
        // Lays the list out at once instead of waiting for the queued layout request.
        list->activate();
        // The scroll area sizes the body to what it now holds (a taller card scrolls).
        if (resized) scroll_->setWidgetResizable(true);
    } else {
        nameField_ = nullptr;
        keepFocusFrom(this);
        // takeAt() gives up the item but not its widget, so both are disposed of. Deleting the
        // scroll area takes the old body with its rows and card along. On the first call the
        // column is empty and the loop does nothing.
        while (QLayoutItem* item = column_->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        parts_ = {header()};
        column_->addWidget(parts_[0]);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setStyleSheet(QStringLiteral("color:rgba(0,0,0,25);"));
        column_->addWidget(line);
        auto* scroll = new QScrollArea(this);
        scroll_ = scroll;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        SlimScrollBarStyle::apply(scroll->verticalScrollBar());
        body_ = new QWidget(scroll);
        auto* list = new QVBoxLayout(body_);
        list->setContentsMargins(12, 12, 12, 12);
        list->setSpacing(8);
        for (const QString& id : ids) {
            parts_.append(selected == id ? card(id) : row(id));
            list->addWidget(parts_.last());
        }
        // The stretch takes up spare height below the last speaker, so few rows stay together at
        // the top.
        list->addStretch();
        scroll->setWidget(body_);
        column_->addWidget(scroll, 1);
        cardBuilt = true;
    }
    builtIds_ = ids;
    builtKeys_ = keys;
    // Typing goes on in the card only while there is a speaker left to name: once every
    // speaker has a name, the card falls back to the first, which is finished, and its
    // field is not handed the keys.
    const bool naming = selected && !model_->hasName(*selected);
    if (cardBuilt && hadFocus && nameField_ && naming) nameField_->setFocus();
}

} // namespace vt
