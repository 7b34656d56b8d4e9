/*
 * Builds the transcript window's content and keeps it in step with the session model: header, a
 * stack of pages for the busy, failed, ready and empty cases, an optional speaker panel, a
 * playback bar and a footer. The constructor creates the widgets and connects them, then refresh()
 * fills them, and model changes or speaker panel changes run refresh() again. Playback changes
 * take the lighter refreshPlayback(), and changes in the list's selection take refreshFooter().
 * The list, the panel and this view share state_, so whoever changes it has to trigger one of
 * these refreshes before the other widgets show the change.
 */
#include "Vellumtape/Viewer/TranscriptView.h"

#include "Vellumtape/Send/SendFooterView.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "Vellumtape/Viewer/PlaybackBar.h"
#include "Vellumtape/Viewer/RenameSheet.h"
#include "Vellumtape/Viewer/SpeakerPanel.h"
#include "Vellumtape/Viewer/TranscriptCoach.h"
#include "Vellumtape/Viewer/TranscriptListView.h"
#include "Vellumtape/Widgets/BusySpinner.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include "Vellumtape/Widgets/RoleText.h"
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// The values are page indices in pages_, so their order must be the order in which the constructor
// adds the pages. refresh() passes them to setCurrentIndex().
enum Page { busyPage, failedPage, listPage, emptyPage };

// A hairline between the window's parts: black at 30/255 over the window's background,
// filled as one opaque rectangle (a translucent line is blended row by row, which for the
// tall line beside the speaker panel hands each frame's paint to the thread pool).
class Divider : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor back = palette().color(backgroundRole());
        constexpr double alpha = 30.0 / 255.0;
        // Mixing with black only scales each channel by 1 - 30/255. A white background of 255
        // gives 225, and a black one stays black.
        const QColor line = QColor::fromRgbF(float(back.redF() * (1 - alpha)), float(back.greenF() * (1 - alpha)),
                                             float(back.blueF() * (1 - alpha)));
        const QRect r = frameRect();
        QPainter p(this);
        // Only the middle column or row of the frame is filled, so the line stays one pixel thick
        // whatever thickness the layout gives the widget.
        if (frameShape() == QFrame::VLine) p.fillRect(QRect(r.center().x(), r.top(), 1, r.height()), line);
        else p.fillRect(QRect(r.left(), r.center().y(), r.width(), 1), line);
    }
};

QFrame* divider(QWidget* parent, bool vertical = false) {
    auto* line = new Divider(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// A maxWidth of 0 makes a label that does not wrap; a positive one turns wrapping on and fixes the
// width to that value. fitHeight() relies on the fixed width.
QLabel* text(const QString& s, QWidget* parent, double pointSize, bool secondary, int maxWidth = 0) {
    auto* label = new QLabel(s, parent);
    // Without this QLabel guesses the format, and a message that happens to contain tags would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    // A wrapped text gets its column's width, so that a centred layout does not squeeze it.
    label->setWordWrap(maxWidth > 0);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSizeF(pointSize);
    label->setFont(f);
    if (secondary) SecondaryText::apply(label);
    if (maxWidth > 0) label->setFixedWidth(maxWidth);
    return label;
}

// A wrapped label of fixed width as tall as its text (the page's column does not ask it).
void fitHeight(QLabel* label) {
    const QMargins m = label->contentsMargins();
    // The height becomes fixed, so this has to run again after each change of text or margins. The
    // width must already be set, because the line breaks follow from it.
    label->setFixedHeight(label->heightForWidth(label->width()) + (label->wordWrap() ? 0 : m.top() + m.bottom()));
}

} // namespace

TranscriptView::TranscriptView(SessionModel* model, SendModel* send, QWidget* parent)
    : QWidget(parent), model_(model), send_(send) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(this));
    // Only a sample session gets a coach and its banner under the header. Later uses of coach_
    // therefore test it first.
    if (model->isSample()) {
        coach_ = new TranscriptCoach(model, this, this);
        column->addWidget(coach_->banner());
    }

    auto* main = new QHBoxLayout;
    main->setSpacing(0);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(buildBusyPage());
    pages_->addWidget(buildFailedPage());
    list_ = new TranscriptListView(model, &state_, pages_);
    connect(list_, &TranscriptListView::speakerPressed, this, [this](const QString& id) {
        // With the panel showing, the name is edited in place there; otherwise a rename sheet
        // opens.
        if (showsSpeakerPanel()) panel_->editName(id);
        else openRename(id);
    });
    // A selection change touches only the footer and the header's select button, which
    // refreshFooter() covers. refresh() would also lay the list out again.
    connect(list_, &TranscriptListView::stateChanged, this, &TranscriptView::refreshFooter);
    // The list can be given this view before panel_ exists, since showsSpeakerPanel() and
    // panelSelection() read only the model and state_, not the panel widget.
    list_->setPanel(this);
    pages_->addWidget(list_);
    pages_->addWidget(buildEmptyPage());
    main->addWidget(pages_, 1);
    panelDivider_ = divider(this, true);
    main->addWidget(panelDivider_);
    panel_ = new SpeakerPanel(model, &state_, this);
    // A change in the panel can alter whether it shows at all, and with it the divider, the
    // minimum width and the header button, so it needs the full refresh.
    connect(panel_, &SpeakerPanel::stateChanged, this, &TranscriptView::refresh);
    main->addWidget(panel_);
    column->addLayout(main, 1);

    barDivider_ = divider(this);
    column->addWidget(barDivider_);
    bar_ = new PlaybackBar(model, this);
    connect(bar_, &PlaybackBar::touched, this, [this] {
        if (model_) model_->nudgeUnlearnedPlayback();
    });
    column->addWidget(bar_);
    column->addWidget(divider(this));
    column->addWidget(buildFooter());
    setMinimumHeight(400);

    connect(model, &SessionModel::changed, this, &TranscriptView::refresh);
    connect(model, &SessionModel::playbackChanged, this, &TranscriptView::refreshPlayback);
    // Scrolling moves the row the bubble points at without any model change, so the bubble has to
    // be placed again here.
    if (coach_) connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, coach_, &TranscriptCoach::placeBubble);
    // This comes last because refresh() uses the pages, panel, bar, footer and coach without
    // checking that the first four have been built.
    refresh();
}

QList<QRect> TranscriptView::coachReadableRects() const {
    QList<QRect> out;
    if (!list_ || !list_->isVisible()) return out;
    // The list reports rectangles relative to its viewport, while the coach works in this view's
    // coordinates. With the viewport at (0, 90), a row at (0, 4) becomes (0, 94).
    const QPoint origin = list_->viewport()->mapTo(this, QPoint(0, 0));
    for (const QRect& r : list_->readableRects()) out.append(r.translated(origin));
    return out;
}

std::optional<QString> TranscriptView::panelSelection() const {
    return model_ ? SpeakerPanel::selectedSpeaker(*model_, state_) : std::nullopt;
}

std::optional<TranscriptCoach::Anchor> TranscriptView::coachAnchor(CoachTarget target) const {
    if (target == CoachTarget::sendButton) {
        // Without a send model there is no send footer, so this target has no anchor. A hidden
        // button, as during selection, gives none either.
        QWidget* send = sendFooter_ ? sendFooter_->sendButton() : nullptr;
        if (!send || !send->isVisible()) return std::nullopt;
        return TranscriptCoach::Anchor{QRect(send->mapTo(this, QPoint(0, 0)), send->size()), true};
    }
    if (target != CoachTarget::speakerName && target != CoachTarget::utteranceRow) return std::nullopt;
    if (!list_ || !list_->isVisible()) return std::nullopt;
    const auto& items = list_->layout().items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Gap rows are skipped, so the anchor is the first line that was not deleted. With nothing
        // but gap rows the loop ends and no anchor is returned.
        if (items[i].kind != TranscriptListLayout::Item::utterance) continue;
        // The first row as far as its time, name and text run: the bubble goes beside it,
        // where it covers neither the row nor the rows around it.
        const QRect inList = list_->contentRect(i);
        // A row scrolled out of the viewport still yields an anchor, marked as not visible, so the
        // caller can tell "scrolled away" from "no such row".
        const bool visible = inList.intersects(list_->viewport()->rect());
        return TranscriptCoach::Anchor{QRect(list_->viewport()->mapTo(this, inList.topLeft()), inList.size()), visible};
    }
    return std::nullopt;
}

void TranscriptView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (coach_) coach_->placeBubble();
}

QString TranscriptView::headerText(const SessionModel& model) {
    // Both times are converted to local time, and the date is written once, from the start: "3월 5일
    // 14:02:10 ~ 14:31:00".
    return model.captureStart().toLocalTime().toString(QStringLiteral("M월 d일 HH:mm:ss")) + QStringLiteral(" ~ ") +
           model.captureEnd().toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

bool TranscriptView::canEdit() const {
    return model_ && model_->phase().is(SessionModel::Phase::ready) && !model_->utterances().isEmpty();
}

bool TranscriptView::showsSpeakerPanel() const { return model_ && SpeakerPanel::shows(*model_, state_); }

QWidget* TranscriptView::buildHeader() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 10, 16, 10);
    badge_ = new QLabel(SampleCoach::modeName(), box);
    badge_->setStyleSheet(QStringLiteral("background:rgba(0,122,255,46);border-radius:8px;padding:2px 7px;font-weight:bold;"));
    row->addWidget(badge_);
    header_ = new QLabel(box);
    header_->setTextFormat(Qt::PlainText);
    QFont headline = header_->font();
    headline.setBold(true);
    header_->setFont(headline);
    row->addWidget(header_);
    row->addStretch();
    counts_ = new QLabel(box);
    SecondaryText::apply(counts_);
    row->addWidget(counts_);
    checkSpeakers_ = new QPushButton(QStringLiteral("화자 확인"), box);
    checkSpeakers_->setToolTip(QStringLiteral("화자마다 이름 초안·근거·대표 발화를 보고 이름을 붙입니다"));
    connect(checkSpeakers_, &QPushButton::clicked, this, [this] {
        // Clearing the flag lets showsSpeakerPanel() decide afresh, and the refresh also hides
        // this button, which shows only while the flag is set.
        state_.panelClosed = false;
        refresh();
    });
    row->addWidget(checkSpeakers_);
    select_ = new QPushButton(QStringLiteral("일부 구간 삭제…"), box);
    select_->setToolTip(QStringLiteral("발화를 드래그하거나 shift로 눌러도 바로 들어옵니다"));
    connect(select_, &QPushButton::clicked, this, &TranscriptView::beginSelecting);
    row->addWidget(select_);
    return box;
}

QWidget* TranscriptView::buildBusyPage() {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setSpacing(12);
    col->addStretch();
    auto* spinner = new BusySpinner(22, page);
    busySpinner_ = spinner;
    col->addWidget(spinner, 0, Qt::AlignHCenter);
    busyTitle_ = text(QString(), page, 11, false);
    col->addWidget(busyTitle_, 0, Qt::AlignHCenter);
    busyDetail_ = text(QString(), page, 9, true, 320);
    col->addWidget(busyDetail_, 0, Qt::AlignHCenter);
    busyHint_ = text(QStringLiteral("녹음 파일은 준비됐습니다. 기다리지 않고 아래 저장 › 녹음 m4a…로 받을 수 있습니다."), page, 9,
                     true, 320);
    // The margin must be set before fitHeight(), which fixes the height from the label as it then
    // is.
    busyHint_->setContentsMargins(0, 8, 0, 0);
    fitHeight(busyHint_);
    col->addWidget(busyHint_, 0, Qt::AlignHCenter);
    col->addStretch();
    return page;
}

QWidget* TranscriptView::buildFailedPage() {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setSpacing(12);
    col->addStretch();
    auto* icon = text(QStringLiteral("\u26A0"), page, 28, false);
    RoleText::apply(icon, RoleColor::Role::warning);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    failedMessage_ = text(QString(), page, 10, false, 360);
    failedMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(failedMessage_, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    retry_ = new QPushButton(QStringLiteral("다시 시도"), page);
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (model_) model_->retry();
    });
    buttons->addWidget(retry_);
    copyError_ = new QPushButton(QStringLiteral("오류 복사"), page);
    connect(copyError_, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(model_ ? model_->phase().copiedText() : QString());
        // The flag, not the button, holds the "복사됨" state, because refresh() rewrites the button's
        // text from it whenever the failed page is shown.
        state_.copiedError = true;
        refresh();
    });
    buttons->addWidget(copyError_);
    buttons->addStretch();
    col->addLayout(buttons);
    col->addStretch();
    return page;
}

QWidget* TranscriptView::buildEmptyPage() {
    auto* page = new QWidget(this);
    auto* col = new QVBoxLayout(page);
    col->setSpacing(12);
    col->addStretch();
    col->addWidget(text(QStringLiteral("\U0001F507"), page, 28, true), 0, Qt::AlignHCenter);
    auto* title = text(QStringLiteral("전사된 문장이 없습니다"), page, 11, false);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    col->addWidget(title, 0, Qt::AlignHCenter);
    col->addWidget(text(QStringLiteral("이 구간에 말소리가 없었던 것으로 보입니다.\n아래 \u201C음성 저장…\u201D으로 녹음을 직접 들어볼 수 있습니다."),
                        page, 10, true),
                   0, Qt::AlignHCenter);
    col->addStretch();
    return page;
}

QWidget* TranscriptView::buildFooter() {
    // Page 0 is the selection footer and page 1 is the save or send footer; refreshFooter() picks
    // between them by these indices.
    footer_ = new QStackedWidget(this);
    // Selection footer.
    auto* selection = new QWidget(footer_);
    auto* srow = new QHBoxLayout(selection);
    srow->setContentsMargins(16, 10, 16, 10);
    srow->setSpacing(8);
    footerHint_ = new QLabel(QStringLiteral("지울 줄을 고르세요 · 드래그나 shift로 여러 줄"), selection);
    SecondaryText::apply(footerHint_);
    srow->addWidget(footerHint_);
    srow->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("취소"), selection);
    // Qt ignores the shortcut of a hidden button, so Escape and Return act only while the
    // selection footer is showing. Return also does nothing while no line is checked, as the
    // delete button is then disabled.
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel, &QPushButton::clicked, this, [this] { list_->endSelecting(); });
    srow->addWidget(cancel);
    deleteSelected_ = new QPushButton(selection);
    deleteSelected_->setShortcut(QKeySequence(Qt::Key_Return));
    connect(deleteSelected_, &QPushButton::clicked, this, [this] { list_->commitSelection(); });
    srow->addWidget(deleteSelected_);
    footer_->addWidget(selection);

    // Save footer: a flexible space, then the copy button and the save menu. With a send
    // model, the same two controls are the send footer's direct actions.
    auto* save = new QWidget(footer_);
    auto* row = new QHBoxLayout(save);
    // Inside the send footer these controls get no margins or stretch of their own; standing alone
    // they need both.
    row->setContentsMargins(send_ ? 0 : 16, send_ ? 0 : 10, send_ ? 0 : 16, send_ ? 0 : 10);
    row->setSpacing(8);
    if (!send_) row->addStretch();
    copy_ = new QPushButton(QStringLiteral("복사"), save);
    // The width is reserved for the longer label, so the button next to it does not shift when the
    // text changes to "복사됨" and back.
    copy_->setMinimumWidth(copy_->fontMetrics().horizontalAdvance(QStringLiteral("복사됨")) + 24);
    copy_->setToolTip(QStringLiteral("txt 파일과 같은 내용을 클립보드에 담습니다"));
    copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(copy_, &QPushButton::clicked, this, [this] {
        list_->copyAll();
        // Passing this as the context drops the timer if the view is destroyed within the 1.2
        // seconds, so the lambda never touches a dead view.
        QTimer::singleShot(1200, this, [this] {
            state_.copiedAll = false;
            refreshFooter();
        });
    });
    row->addWidget(copy_);
    save_ = new QToolButton(save);
    save_->setText(QStringLiteral("저장"));
    save_->setToolTip(QStringLiteral("회의록이나 녹음을 파일로 내려받습니다"));
    save_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(save_);
    saveText_ = menu->addAction(QStringLiteral("회의록 txt…"), this, [this] {
        emit saveRequested();
    });
    saveText_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    saveAudio_ = menu->addAction(QStringLiteral("녹음 m4a…"), this, [this] {
        emit saveAudioRequested();
    });
    saveAudio_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    save_->setMenu(menu);
    // The menu's shortcuts work while the menu is closed, too.
    addAction(saveText_);
    addAction(saveAudio_);
    row->addWidget(save_);
    if (send_) {
        // The save widget is handed to the send footer instead of being added as a page, which
        // keeps the stack at two pages in both cases.
        sendFooter_ = new SendFooterView(model_, send_, save, footer_);
        footer_->addWidget(sendFooter_);
    } else {
        footer_->addWidget(save);
    }
    return footer_;
}

void TranscriptView::beginSelecting() {
    // Selection mode starts empty, so lines checked in an earlier round cannot be deleted by
    // accident, and the next range does not extend from an old anchor.
    state_.checked.clear();
    state_.anchor.reset();
    state_.selecting = true;
    list_->relayout();
    refresh();
}

void TranscriptView::openRename(const QString& speakerId) {
    if (!model_) return;
    // The input starts with the speaker's current name, or empty if there is none. It is set
    // before the sheet is created, which receives the same state_.
    state_.nameInput = model_->speakerNames().value(speakerId);
    state_.renameTarget = speakerId;
    auto* sheet = new RenameSheet(model_, &state_, speakerId, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void TranscriptView::spacePressed() {
    // With no recorded duration there is nothing to play, so the key is ignored.
    if (!model_ || !(model_->duration() > 0)) return;
    model_->nudgeUnlearnedPlayback();
    model_->togglePlayback();
}

void TranscriptView::refreshFooter() {
    if (!model_) return;
    footer_->setCurrentIndex(state_.selecting ? 0 : 1);
    // The footer is as tall as the page it shows (the send footer is taller than the
    // selection footer).
    for (int i = 0; i < footer_->count(); ++i) {
        // A stacked widget is sized for its largest page, but pages with the Ignored policy do not
        // count. The policy has to be switched for all pages each time the current one changes.
        const auto policy = i == footer_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        footer_->widget(i)->setSizePolicy(policy, policy);
    }
    deleteSelected_->setText(QStringLiteral("선택 삭제 (%1)").arg(state_.checked.size()));
    deleteSelected_->setEnabled(!state_.checked.isEmpty());
    copy_->setText(state_.copiedAll ? QStringLiteral("복사됨") : QStringLiteral("복사"));
    const bool ready = model_->phase().is(SessionModel::Phase::ready);
    const bool allDeleted = model_->allDeleted();
    copy_->setEnabled(ready && !allDeleted);
    // The save actions were also added to this view, so their shortcuts work even when the save
    // button is hidden. Disabling them here is what blocks them during selection.
    saveText_->setEnabled(ready && !allDeleted && !state_.selecting);
    // Audio does not wait for the transcript: it can be saved while transcribing as soon as a
    // duration is known, which is what the hint on the busy page promises.
    saveAudio_->setEnabled(model_->duration() > 0 && !allDeleted && !state_.selecting);
    select_->setVisible(canEdit() && !state_.selecting);
}

void TranscriptView::refresh() {
    if (!model_) return;
    const SessionModel& m = *model_;
    const bool ready = m.phase().is(SessionModel::Phase::ready);
    badge_->setVisible(m.isSample());
    header_->setText(headerText(m));
    counts_->setVisible(ready);
    counts_->setText(QStringLiteral("발화 %1 · 화자 %2").arg(m.keptCount()).arg(m.speakerIds().size()));
    // The button is a way back to a closed panel, offered only from two speakers up.
    checkSpeakers_->setVisible(ready && m.speakerIds().size() >= 2 && state_.panelClosed);

    switch (m.phase().kind) {
    case SessionModel::Phase::preparing:
        busyTitle_->setText(m.phase().progress.summary());
        busyDetail_->setText(m.phase().progress.detail());
        // The detail text changes with progress, and its height was fixed for the previous text,
        // so it is measured again.
        fitHeight(busyDetail_);
        busyDetail_->setVisible(true);
        pages_->setCurrentIndex(busyPage);
        break;
    case SessionModel::Phase::transcribing:
        busyTitle_->setText(QStringLiteral("전사 중…"));
        busyDetail_->setVisible(false);
        pages_->setCurrentIndex(busyPage);
        break;
    case SessionModel::Phase::failed:
        failedMessage_->setText(m.phase().message);
        fitHeight(failedMessage_);
        retry_->setVisible(m.retryOffered);
        copyError_->setText(state_.copiedError ? QStringLiteral("복사됨") : QStringLiteral("오류 복사"));
        pages_->setCurrentIndex(failedPage);
        break;
    case SessionModel::Phase::ready:
        // A session whose lines have all been deleted is not necessarily empty here: the test is
        // on utterances(), while deletion is asked separately through allDeleted().
        pages_->setCurrentIndex(m.utterances().isEmpty() ? emptyPage : listPage);
        break;
    }
    busyHint_->setVisible(m.duration() > 0);

    const bool panel = showsSpeakerPanel();
    panelDivider_->setVisible(panel);
    panel_->setVisible(panel);
    // A hidden panel is not rebuilt. It catches up here on the refresh that shows it.
    if (panel) panel_->rebuild();
    setMinimumWidth(panel ? 740 : 460);
    barDivider_->setVisible(m.duration() > 0);
    bar_->setVisible(m.duration() > 0);
    bar_->refresh();
    // The list is laid out only while its page is current; switching to that page goes through
    // refresh(), so it is laid out then.
    if (pages_->currentIndex() == listPage) list_->relayout();
    refreshFooter();
    // The coach goes last, since its anchor is computed from the list's rows and the send button's
    // visibility, both settled above.
    if (coach_) coach_->refresh();
}

void TranscriptView::refreshPlayback() {
    if (!model_) return;
    bar_->refresh();
    const auto target = model_->scrollTargetID();
    // Scrolling happens only when the target changes, so the user can scroll away during a long
    // line without being pulled back. For targets a, a, b it scrolls at the first a and at b.
    if (target != lastScrollTarget_) {
        // The target is remembered even when no scroll follows, so a change made while paused does
        // not cause a jump when playback resumes on the same line.
        lastScrollTarget_ = target;
        const auto row = model_->rawCurrentIndex();
        if (target && row && (model_->isPlaying() || model_->isScrubbing())) list_->scrollToRow(*row);
    }
    // The repaint happens on each playback change, including those that do not scroll, so that
    // what the rows show of playback stays current.
    list_->viewport()->update();
}

} // namespace vt
