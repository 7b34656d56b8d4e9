/*
 * Builds the manual-recording window's widgets once, then brings them up to date from the model
 * each time it signals a change. What the user does goes to the model as calls, or to the owner as
 * signals for saving, uploading, settings and a new recording, and the result comes back through
 * refresh(). The transcript, the chip entries and the footer buttons remember what they last
 * showed and are rewritten only where that differs. Links clicked in the chat column also arrive
 * here, and a time stamp scrolls the transcript to its line. Following the transcript's end, the
 * highlight and mouse selection share a few flags that decide who may move the scroll bar.
 */
#include "Vellumtape/ManualRecording/ManualRecordView.h"

#include "Vellumtape/ManualRecording/LevelMeter.h"
#include "Vellumtape/ManualRecording/ManualChatPanel.h"
#include "Vellumtape/ManualRecording/ManualChipEntry.h"
#include "Vellumtape/ManualRecording/ManualRecordIcons.h"
#include "Vellumtape/ManualRecording/ManualRecordViewInternal.h"
#include "Vellumtape/ManualRecording/PromptEditor.h"
#include "Vellumtape/ManualRecording/RecordDot.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "VellumtapeCore/ManualRecording/ManualRecordPresentation.h"
#include "Platform/StatusItem/SymbolIcon.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "Platform/System/SoundSettings.h"
#include "Vellumtape/Widgets/BusySpinner.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

using Phase = ManualRecordModel::Phase;
using P = ManualRecordPresentation;

namespace {

// QLabel guesses the format by default and would render text that looks like markup. Fixing it to
// plain text shows names, errors and captions literally.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QFrame* divider(bool vertical = false) {
    auto* f = new QFrame;
    f->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    f->setFrameShadow(QFrame::Plain);
    f->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.12);"));
    return f;
}

QFont roundedFont(int pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

} // namespace

// The live transcript's text: read-only, selectable, and copied as plain text (a row's
// time and text separated by a tab, without the tab that aligns the time).
class TranscriptText : public QTextEdit {
public:
    explicit TranscriptText(QWidget* parent = nullptr) : QTextEdit(parent) {}

protected:
    // QTextEdit calls this for copying and for dragging a selection out. A row is stored as tab,
    // time, tab, text and leaves as time, tab, text. A selection that begins inside a row's time
    // or text has no leading tab there and keeps its first character. Only plain text is offered,
    // so the fonts and colours of the view do not travel along.
    QMimeData* createMimeDataFromSelection() const override {
        QStringList rows = textCursor().selection().toPlainText().split(u'\n');
        for (QString& row : rows)
            if (row.startsWith(u'\t')) row.remove(0, 1);
        auto* data = new QMimeData;
        data->setText(rows.join(u'\n'));
        return data;
    }
};

// The information symbol whose hover shows what the live transcript is good for.
class InfoSymbol : public QLabel {
public:
    explicit InfoSymbol(QWidget* parent = nullptr) : QLabel(QStringLiteral("ⓘ"), parent) {
        setTextFormat(Qt::PlainText);
        // The ToolTip flag makes the frame a window of its own that can extend beyond the label,
        // while the label stays its parent and deletes it.
        popover_ = new QFrame(this, Qt::ToolTip);
        popover_->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popover_);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->setSpacing(6);
        for (const QString& line : {QStringLiteral("• 실시간 받아쓰기는 정확도가 떨어집니다."),
                                    QStringLiteral("• 화자분리도 되지 않습니다."),
                                    QStringLiteral("• 녹음을 완료한 후 '회의록 만들기'를 하면 훨씬 높은 정확도의 결과물을 받을 수 있습니다.")}) {
            QLabel* l = plainLabel(line, popover_);
            l->setWordWrap(true);
            layout->addWidget(l);
        }
        popover_->setFixedWidth(380);
    }

protected:
    void enterEvent(QEnterEvent*) override {
        // The size has to be settled before the position is worked out from it. The popover is
        // centred under the symbol, 4 pixels below: with a symbol 16 wide and a popover of 380,
        // its left edge lies at 8 - 190 = -182 from the symbol's.
        popover_->adjustSize();
        popover_->move(mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height() + 4)));
        popover_->show();
    }
    void leaveEvent(QEvent*) override { popover_->hide(); }

private:
    QFrame* popover_;
};

// The attendee entry shows the model's attendees, their draft, the directory's and the
// recent names' suggestions and the names that carry an e-mail.
class AttendeeChips final : public ManualChipSource {
public:
    // The chip entry shares ownership of this source, which may therefore outlive the model. The
    // guarded pointer turns null then, and the getters answer with empty values.
    explicit AttendeeChips(ManualRecordModel* model) : model_(model) {}
    QStringList chips() const override { return model_ ? model_->attendees() : QStringList(); }
    QString draft() const override { return model_ ? model_->attendeeDraft() : QString(); }
    // Directory matches come first, then the recent names. The entry keeps this joined list and
    // finds a picked suggestion by its row, so the order shown and the order picked from are the
    // same.
    QList<DirectoryEntry> suggestions() const override {
        if (!model_) return {};
        return model_->directorySuggestions() + model_->attendeeSuggestions();
    }
    QSet<QString> linked() const override {
        QSet<QString> names;
        if (model_)
            for (auto it = model_->attendeeEmails().cbegin(); it != model_->attendeeEmails().cend(); ++it) names.insert(it.key());
        return names;
    }

private:
    QPointer<ManualRecordModel> model_;
};

// The keyword entry shows the model's keywords and their draft.
class KeywordChips final : public ManualChipSource {
public:
    explicit KeywordChips(ManualRecordModel* model) : model_(model) {}
    QStringList chips() const override { return model_ ? model_->keywords() : QStringList(); }
    QString draft() const override { return model_ ? model_->keywordDraft() : QString(); }

private:
    QPointer<ManualRecordModel> model_;
};

// Stacks the coach strip, header, fields, main area and footer from top to bottom. The main area
// alone has a stretch factor, so it takes the extra height of a taller window; within it the
// transcript takes the extra width, since the chat column is fixed.
ManualRecordView::ManualRecordView(ManualRecordModel* model, Preferences& preferences, QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences) {
    setMinimumSize(1000, 640);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    coach_ = new QWidget(this);
    {
        auto* l = new QHBoxLayout(coach_);
        l->setContentsMargins(20, 10, 20, 10);
        coachText_ = plainLabel(QString(), coach_);
        l->addWidget(coachText_);
        coach_->setStyleSheet(QStringLiteral("background: rgba(37,99,235,0.12);"));
    }
    stack->addWidget(coach_);
    stack->addWidget(buildHeader());
    stack->addWidget(divider());
    stack->addWidget(buildFields());
    stack->addWidget(divider());
    auto* main = new QHBoxLayout;
    main->setSpacing(0);
    main->addWidget(buildTranscript(), 1);
    main->addWidget(divider(true));
    chat_ = new ManualChatPanel(model_, this);
    chat_->setFixedWidth(chatPanelWidth);
    connect(chat_, &ManualChatPanel::saveChatRequested, this, &ManualRecordView::saveChatRequested);
    connect(chat_, &ManualChatPanel::promptEditorRequested, this, &ManualRecordView::showPromptEditor);
    connect(chat_, &ManualChatPanel::linkActivated, this, &ManualRecordView::handleLink);
    main->addWidget(chat_);
    stack->addLayout(main, 1);
    stack->addWidget(divider());
    stack->addWidget(buildFooter());

    // Qt tells the main Return key from the keypad's Enter, so each gets a shortcut. Window
    // context makes them work wherever the focus is in the window, which is why pressReturn() has
    // to look at the focus itself.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ManualRecordView::pressReturn);
    }
    // The shortcut is not tied to a footer button's enabled state, so it tests for itself that the
    // recording is stopped and has content.
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] {
        if (model_ && model_->phase() == Phase::stopped && model_->hasLiveContent()) emit saveRequested();
    });
    auto* settings = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this);
    connect(settings, &QShortcut::activated, this, &ManualRecordView::settingsRequested);

    // Connected last, because refresh() uses widgets from all the builders above without testing
    // them for null. The direct call fills in the first state, before any change is signalled.
    connect(model_, &ManualRecordModel::changed, this, &ManualRecordView::refresh);
    refresh();
}

QWidget* ManualRecordView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(14);
    dot_ = new RecordDot(header);
    row->addWidget(dot_);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* clock = new QHBoxLayout;
    clock->setSpacing(5);
    time_ = plainLabel(QString(), header);
    time_->setFont(roundedFont(34, QFont::DemiBold));
    limit_ = plainLabel(P::limitText(), header);
    limit_->setFont(roundedFont(16, QFont::Medium));
    clock->addWidget(time_, 0, Qt::AlignBaseline);
    clock->addWidget(limit_, 0, Qt::AlignBaseline);
    clock->addStretch(1);
    column->addLayout(clock);
    caption_ = plainLabel(QString(), header);
    column->addWidget(caption_);
    row->addLayout(column);
    row->addStretch(1);
    badge_ = plainLabel(QString(), header);
    row->addWidget(badge_);
    meter_ = new LevelMeter(header);
    row->addWidget(meter_);
    // Kept so that setUploadOffered() can add its button to this row later.
    headerRow_ = row;
    settingsButton_ = new QPushButton(QStringLiteral("vellumtape 설정"), header);
    settingsButton_->setToolTip(QStringLiteral("vellumtape 설정 (Ctrl+,)"));
    connect(settingsButton_, &QPushButton::clicked, this, &ManualRecordView::settingsRequested);
    row->addWidget(settingsButton_);
    return header;
}

// The button's existence is the state: asking for what already holds returns at once, so two calls
// with true still give one button. The header must have been built, since the new button takes its
// parent and its place from the settings button.
void ManualRecordView::setUploadOffered(bool offered) {
    if (offered == (upload_ != nullptr)) return;
    if (!offered) {
        // Deleting a widget also takes it out of its layout. The pointer is cleared because
        // refresh() and the test above read it to learn whether there is a button.
        delete upload_;
        upload_ = nullptr;
        return;
    }
    upload_ = new QPushButton(QStringLiteral("파일 업로드…"), settingsButton_->parentWidget());
    upload_->setToolTip(QStringLiteral("이미 있는 음성 파일을 골라 전사합니다"));
    connect(upload_, &QPushButton::clicked, this, &ManualRecordView::uploadFileRequested);
    // Beside the settings button, as the last but one of the header's row.
    headerRow_->insertWidget(headerRow_->indexOf(settingsButton_), upload_);
    // Set here as well as in refresh(), which would not run until the model's next change.
    if (model_) upload_->setEnabled(P::uploadEnabled(model_->phase()));
}

QWidget* ManualRecordView::buildFields() {
    fields_ = new QWidget(this);
    auto* column = new QVBoxLayout(fields_);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(8);
    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(8);
    QLabel* hint = plainLabel(QStringLiteral("받아쓰기 정확도를 위해 키워드를 제공할 수 있습니다"), fields_);
    hint->setStyleSheet(QStringLiteral("font-size: 11px;"));
    SecondaryText::apply(hint);
    hintRow->addWidget(hint);
    hintRow->addStretch(1);
    autofill_ = plainLabel(QString(), fields_);
    autofill_->setStyleSheet(QStringLiteral("font-size: 11px;"));
    SecondaryText::apply(autofill_);
    hintRow->addWidget(autofill_);
    column->addLayout(hintRow);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    // Puts a bold title over an entry. The stretch below keeps both at the top when the other
    // column grows taller, as it does while its suggestions are open.
    auto field = [this](const QString& title, ManualChipEntry* entry) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        QLabel* t = plainLabel(title, fields_);
        QFont f = t->font();
        f.setBold(true);
        t->setFont(f);
        box->addWidget(t);
        box->addWidget(entry);
        box->addStretch(1);
        return box;
    };
    attendeeEntry_ = new ManualChipEntry(QStringLiteral("이름 입력 후 Enter"), std::make_shared<AttendeeChips>(model_), fields_);
    // The handlers below capture this guarded pointer, so an edit that arrives after the model is
    // gone does nothing.
    QPointer<ManualRecordModel> m = model_;
    // The entry does not change its chips itself. It sends the whole new list, the model takes it,
    // and the chips on screen change when the entry's refresh() reads them back through its
    // source.
    connect(attendeeEntry_, &ManualChipEntry::chipsEdited, this, [m](const QStringList& l) {
        if (m) m->setAttendees(l);
    });
    connect(attendeeEntry_, &ManualChipEntry::draftEdited, this, [m](const QString& t) {
        if (m) m->setAttendeeDraft(t);
    });
    connect(attendeeEntry_, &ManualChipEntry::picked, this, [m](const DirectoryEntry& e) {
        if (m) m->pickDirectoryEntry(e);
    });
    keywordEntry_ = new ManualChipEntry(QStringLiteral("용어 입력 후 Enter"), std::make_shared<KeywordChips>(model_), fields_);
    connect(keywordEntry_, &ManualChipEntry::chipsEdited, this, [m](const QStringList& l) {
        if (m) m->setKeywords(l);
    });
    connect(keywordEntry_, &ManualChipEntry::draftEdited, this, [m](const QString& t) {
        if (m) m->setKeywordDraft(t);
    });
    columns->addLayout(field(QStringLiteral("참석자"), attendeeEntry_), 1);
    columns->addLayout(field(QStringLiteral("키워드"), keywordEntry_), 1);
    column->addLayout(columns);
    return fields_;
}

QWidget* ManualRecordView::buildTranscript() {
    auto* section = new QWidget(this);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    QLabel* heading = plainLabel(QStringLiteral("실시간 받아쓰기"), section);
    QFont f = heading->font();
    f.setPixelSize(17);
    f.setBold(true);
    heading->setFont(f);
    title->addWidget(heading, 0, Qt::AlignBaseline);
    title->addWidget(new InfoSymbol(section), 0, Qt::AlignBaseline);
    title->addStretch(1);
    copy_ = new QToolButton(section);
    // The colour is painted into the icon, so changeEvent() makes it again when the palette
    // switches.
    copy_->setIcon(ManualRecordIcons::copy(palette().color(QPalette::WindowText)));
    copy_->setToolTip(QStringLiteral("받아쓰기 전체 복사"));
    // Takes the text from the model, not from the document, so neither the selection nor the
    // document's layout tabs play a part.
    connect(copy_, &QToolButton::clicked, this, [this] {
        if (!model_) return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(model_->transcriptText());
    });
    title->addWidget(copy_);
    column->addLayout(title);
    transcript_ = new TranscriptText(section);
    transcript_->setReadOnly(true);
    // Rows are written by code and the reader cannot edit them; without this each appended row
    // would add to an undo history.
    transcript_->setUndoRedoEnabled(false);
    transcript_->setAcceptRichText(false);
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    transcript_->document()->setDocumentMargin(0);
    QFont body = transcript_->font();
    body.setPixelSize(15);
    transcript_->setFont(body);
    // The end stays in view while the list is scrolled to its end; a reader who scrolled
    // up, or who is dragging out a selection, is left where they are.
    QScrollBar* bar = transcript_->verticalScrollBar();
    // Movements flagged by scrollingOurselves_ leave the choice alone. Any other one sets it anew:
    // with a maximum of 500, scrolling to 480 stops the following and returning to 500 starts it
    // again.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!scrollingOurselves_) followEnd_ = value >= bar->maximum();
    });
    // Followed once the text edit has set its range and page step and laid its scroll bars
    // out: moved from inside that, the bar and the view could end up at different places.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { followTranscriptEnd(); }, Qt::QueuedConnection);
    // The text edit's mouse events are delivered to its viewport, so the filter has to sit there
    // to see a selection begin and end.
    transcript_->viewport()->installEventFilter(this);
    column->addWidget(transcript_, 1);
    emptyTranscript_ = plainLabel(QString(), section);
    emptyTranscript_->setWordWrap(true);
    SecondaryText::apply(emptyTranscript_);
    column->addWidget(emptyTranscript_);
    return section;
}

QWidget* ManualRecordView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(8);
    status_ = plainLabel(QString(), footer);
    status_->setWordWrap(true);
    // Room for two lines of wrapped text: a line spacing of 16 gives 34 pixels. A longer message
    // does not make the footer taller.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
    row->addWidget(status_, 0);
    paneButton_ = new QPushButton(QStringLiteral("소리 설정 열기"), footer);
    connect(paneButton_, &QPushButton::clicked, this, [] { SoundSettings::open(); });
    row->addWidget(paneButton_);
    row->addStretch(1);
    spinner_ = new BusySpinner(14, footer);
    row->addWidget(spinner_);
    stoppingLabel_ = plainLabel(P::stoppingText(), footer);
    stoppingLabel_->setStyleSheet(QStringLiteral("font-size: 11px;"));
    SecondaryText::apply(stoppingLabel_);
    row->addWidget(stoppingLabel_);
    // Starts empty; refreshFooterButtons() fills it according to the phase.
    buttonsRow_ = new QHBoxLayout;
    buttonsRow_->setSpacing(8);
    row->addLayout(buttonsRow_);
    return footer;
}

// A click while the editor is open brings it to the front instead of making a second one.
// Otherwise a new editor is made, which deletes itself when closed, so nothing typed in an earlier
// one is carried over in the widget.
void ManualRecordView::showPromptEditor() {
    if (promptEditor_ && promptEditor_->isVisible()) {
        promptEditor_->raise();
        return;
    }
    promptEditor_ = new PromptEditor(preferences_, this);
    promptEditor_->setWindowModality(Qt::WindowModal);
    promptEditor_->setAttribute(Qt::WA_DeleteOnClose);
    promptEditor_->open();
}

using Role = RoleColor::Role;

namespace {

// Writes the alpha as a fraction from 0 to 1, which QColor::name() would drop: an opaque 37, 99,
// 235 becomes "rgba(37,99,235,1)".
QString colorCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

// Reads the whole visible state from the model, so it can be called at any time and repeated
// without harm. Simple properties are set afresh on each call; the parts that would lose something
// by being rebuilt, such as chips, transcript and footer buttons, first compare with what they
// show.
void ManualRecordView::refresh() {
    if (!model_) return;
    const Phase phase = model_->phase();
    coach_->setVisible(model_->coachText().has_value());
    if (model_->coachText()) coachText_->setText(QStringLiteral("👉 ") + *model_->coachText());

    dot_->setPhase(phase);
    time_->setText(ManualRecordModel::format(model_->elapsed()));
    // The idle time and the limit are quieter than a running time, and still read.
    time_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(P::timeIsPrimary(phase) ? palette().color(QPalette::WindowText)
                                                                                            : ink(this, Role::secondary))));
    limit_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(ink(this, Role::secondary))));
    caption_->setText(P::headerCaption(phase, model_->recorderProblem()));
    // A recorder problem colours the caption as a warning only while recording; in the other
    // phases the caption stays in the quieter colour.
    const bool stalled = phase == Phase::recording && model_->recorderProblem();
    caption_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(ink(this, stalled ? Role::warning : Role::secondary))));

    const bool active = P::showsBadgeAndMeter(phase);
    const auto badge = P::liveBadge(model_->liveStatus(), model_->recorderProblem().has_value());
    // Shown when the phase has a badge and the live status yields one. Text and colours below are
    // set whenever there is a badge, even while it is hidden.
    badge_->setVisible(active && badge);
    if (badge) {
        const Role role = badge->tone == P::Badge::Tone::warning ? Role::warning : Role::link;
        QColor fill = badge->tone == P::Badge::Tone::warning ? warnOrange : palette().color(QPalette::Highlight);
        // The tint is thinned before the text colour is chosen, because RoleColor::on() is given
        // the fill the text will stand on.
        fill.setAlphaF(0.12f);
        const QColor c = RoleColor::on(role, palette(), fill);
        badge_->setText((badge->tone == P::Badge::Tone::warning ? QStringLiteral("⚠ ") : QStringLiteral("〰 ")) + badge->text);
        badge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 3px 8px; font-size: 11px;")
                                  .arg(colorCss(c), colorCss(fill)));
    }
    meter_->setVisible(active);
    meter_->setLevel(model_->micLevel());
    meter_->setOpacity(P::meterOpacity(phase));
    // There is a button only while uploading is offered.
    if (upload_) upload_->setEnabled(P::uploadEnabled(phase));

    fields_->setEnabled(P::fieldsEnabled(phase));
    autofill_->setVisible(model_->autofilledFrom().has_value());
    if (model_->autofilledFrom())
        autofill_->setText(QStringLiteral("📅 캘린더 일정 ") +
                           KoreanParticle::attach(u'"' + *model_->autofilledFrom() + u'"', QStringLiteral("에서")) +
                           QStringLiteral(" 채움"));
    attendeeEntry_->refresh();
    keywordEntry_->refresh();

    showTranscript();

    const auto status = P::footerStatus(model_->error(), model_->isActive(), model_->elapsed());
    status_->setVisible(status.kind != P::FooterStatus::Kind::none);
    if (status.kind == P::FooterStatus::Kind::error) {
        status_->setText(QStringLiteral("⚠ ") + status.text);
        status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colorCss(ink(this, Role::failure))));
    } else if (status.kind == P::FooterStatus::Kind::countdown) {
        status_->setText(QStringLiteral("⏱ ") + status.text);
        status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colorCss(ink(this, Role::warning))));
    }
    // Needs both a status that names a settings pane and a command on this system that opens the
    // sound settings; with either missing, the button is hidden.
    paneButton_->setVisible(status.pane.has_value() && SoundSettings::command().has_value());
    spinner_->setVisible(phase == Phase::stopping);
    stoppingLabel_->setVisible(phase == Phase::stopping);
    refreshFooterButtons();
}

// Colours are held in three places that a repaint alone would not renew: the copy icon's pixels,
// the footer buttons' style sheets and the transcript's text formats. Each is made again here.
void ManualRecordView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    if (copy_) copy_->setIcon(ManualRecordIcons::copy(palette().color(QPalette::WindowText)));
    if (!model_) return;
    // The key records titles and enabled states but no colours, so without clearing it the buttons
    // would count as unchanged and keep their old style sheets.
    buttonsKey_.clear();
    // The transcript's formats hold their colours: it is written again.
    shownLines_ = int(model_->lines().size()) + 1;
    // With 5 lines in the model the count above is 6, more than there are. updateTranscriptText()
    // then takes the document for one it cannot extend, clears it and writes every row in the new
    // colours.
    refresh();
}

// Rebuilds the buttons when a title or an enabled state differs from the last time. Buttons titled
// A, enabled, and B, disabled, give the key "A1B0". Leaving them alone otherwise matters because a
// button replaced between the mouse's press and release would lose its click.
void ManualRecordView::refreshFooterButtons() {
    const auto wanted = P::buttons(model_->phase(), model_->hasLiveContent());
    QString key;
    for (const auto& b : wanted) key += b.title + (b.enabled ? u'1' : u'0');
    if (key == buttonsKey_) return;
    buttonsKey_ = key;
    for (QPushButton* b : buttons_) {
        buttonsRow_->removeWidget(b);
        // Deleted later, not at once: this can run inside the button's own click, when trigger()
        // calls the model and the model signals a change.
        b->deleteLater();
    }
    buttons_.clear();
    for (const auto& button : wanted) {
        auto* b = new QPushButton(button.title, this);
        b->setEnabled(button.enabled);
        b->setMinimumHeight(32);
        b->setProperty("vtAction", int(button.action));
        // pressReturn() reads this mark to find the default button.
        b->setProperty("vtReturn", button.returnKey);
        // Coloured titles read on the button; white titles on a fill dark enough for them.
        const QColor face = palette().color(QPalette::Button);
        QString css = QStringLiteral("QPushButton{padding:4px 14px;}");
        if (button.action == P::Action::start)
            css = QStringLiteral("QPushButton{padding:4px 14px;background:%1;color:white;border-radius:6px;}"
                                 "QPushButton:disabled{background:rgba(229,57,53,0.4);}")
                      .arg(RoleColor::fillUnder(recordRed).name());
        else if (button.action == P::Action::resume)
            css = QStringLiteral("QPushButton{padding:4px 14px;color:%1;}")
                      .arg(RoleColor::readable(recordRed, {face, palette().color(QPalette::Window)}).name());
        else if (button.action == P::Action::finish)
            css = QStringLiteral("QPushButton{padding:4px 14px;color:%1;}").arg(RoleColor::on(Role::link, palette(), face).name());
        else if (button.action == P::Action::newRecording)
            css = QStringLiteral("QPushButton{padding:4px 14px;background:%1;color:white;border-radius:6px;}")
                      .arg(RoleColor::fillUnder(palette().color(QPalette::Highlight)).name());
        b->setStyleSheet(css);
        if (button.action == P::Action::start || button.action == P::Action::resume)
            b->setIcon(QPixmap::fromImage(SymbolIcon::image(QStringLiteral("record.circle"),
                                                            button.action == P::Action::start ? Qt::white : recordRed)));
        const int action = int(button.action);
        connect(b, &QPushButton::clicked, this, [this, action] { trigger(action); });
        buttonsRow_->addWidget(b);
        buttons_.append(b);
    }
}

// Start, pause, resume and finish act on the model directly, pause and resume through the same
// toggle. Saving and starting a new recording are left to the owner, who is told by a signal.
void ManualRecordView::trigger(int action) {
    if (!model_) return;
    switch (P::Action(action)) {
    case P::Action::start: model_->start(); break;
    case P::Action::pause:
    case P::Action::resume: model_->togglePause(); break;
    case P::Action::finish: model_->stop(); break;
    case P::Action::save: emit saveRequested(); break;
    case P::Action::newRecording: emit newRecordingRequested(); break;
    }
}

void ManualRecordView::pressReturn() {
    // Return in a chip field commits its text, in the question field asks; elsewhere it
    // presses the default button.
    QWidget* focus = QApplication::focusWidget();
    if (focus == chat_->questionField()) {
        // Asks with the draft held by the model, not with the field's own text, so the two must be
        // kept in step while typing.
        if (model_) model_->ask(model_->questionDraft());
        return;
    }
    for (ManualChipEntry* entry : {attendeeEntry_, keywordEntry_}) {
        if (focus == entry->lineEdit()) {
            // Returns whether or not the text was committed, so Return in a chip field never goes
            // on to press a footer button. Disabled fields commit nothing.
            if (fields_->isEnabled()) entry->commit();
            return;
        }
    }
    for (QPushButton* b : buttons_)
        if (b->property("vtReturn").toBool() && b->isEnabled()) {
            // The click may change the phase and have buttons_ rebuilt before it returns. Leaving
            // at once keeps the loop from going on over a list that has been replaced.
            b->click();
            return;
        }
}

// Matches the exact title and gives null when no button has it. The pointer holds until the next
// rebuild of the footer, so it should be asked for again after a change of phase.
QPushButton* ManualRecordView::footerButton(const QString& title) const {
    for (QPushButton* b : buttons_)
        if (b->text() == title) return b;
    return nullptr;
}

void ManualRecordView::showTranscript() {
    updateTranscriptText();
    // Follows the committed lines: text still being heard does not enable copying by itself.
    copy_->setEnabled(!model_->lines().isEmpty());
    const QString empty = P::emptyTranscriptText(model_->liveStatus());
    emptyTranscript_->setText(empty);
    // The hint gives way as soon as there is anything to read, a committed line or one still being
    // heard, and is not shown when the live status has no text for it.
    emptyTranscript_->setVisible(model_->lines().isEmpty() && model_->partial().isEmpty() && !empty.isEmpty());
}

// Brings the document up to the model's lines by appending. Block i holds line i, and the text
// still being heard, if there is any, is one more block after them; this function and
// markHighlighted() find rows by that numbering. What was shown last is remembered as a count, the
// id of the last line and the uncommitted text.
void ManualRecordView::updateTranscriptText() {
    const auto& lines = model_->lines();
    const QString& partial = model_->partial();
    // Lines are only ever appended, or all cleared for a new recording.
    const bool extends =
        shownLines_ <= lines.size() && (shownLines_ == 0 || lines[shownLines_ - 1].id == shownLastLine_);
    // Many changes of the model do not touch the transcript, and those end here. If 3 lines are
    // shown, the model has 4 and its third still has the remembered id, the document is extended
    // and only the fourth line is written.
    if (extends && shownLines_ == lines.size() && partial == shownPartial_) return;

    QTextDocument* doc = transcript_->document();
    const QTextCursor before = transcript_->textCursor();
    int committedEnd = -1;
    if (!extends) {
        // Taken when the remembered last line is no longer in its place, as after a new recording
        // or a palette change. The view starts over and follows the end again.
        doc->clear();
        shownLines_ = 0;
        shownPartial_.clear();
        followEnd_ = true;
    } else if (shownLines_ > 0) {
        const QTextBlock last = doc->findBlockByNumber(shownLines_ - 1);
        // A block's length counts its separator, so one less gives the place after its last
        // character: a block at 20 with length 13 ends at 32. Without committed rows the value
        // stays -1.
        committedEnd = last.position() + last.length() - 1;
    }

    QTextCursor edit(doc);
    // Groups the removal and the insertions, so the document is laid out for one change and not
    // for each step.
    edit.beginEditBlock();
    if (!shownPartial_.isEmpty()) {
        // The uncommitted tail is the last block: drop it with the break before it.
        edit.movePosition(QTextCursor::End);
        // With committed rows the selection runs back over the block break, so that the next row
        // can insert its own. Without any, the uncommitted text is the first block: its text alone
        // is removed, which leaves an empty document for appendTranscriptRow() to start in.
        if (committedEnd >= 0) edit.setPosition(committedEnd, QTextCursor::KeepAnchor);
        else edit.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    }
    for (qsizetype i = shownLines_; i < lines.size(); ++i)
        appendTranscriptRow(edit, ManualRecordModel::format(lines[i].at), lines[i].text, false);
    if (!partial.isEmpty()) appendTranscriptRow(edit, QStringLiteral("…"), partial, true);
    edit.endEditBlock();

    // Recorded after the writing, since the steps above compare the old values with the new ones.
    shownLines_ = int(lines.size());
    shownLastLine_ = lines.isEmpty() ? QUuid() : lines.last().id;
    shownPartial_ = partial;

    // The highlight's selection ends where rows are appended: mark its line afresh.
    if (highlighted_ && std::none_of(lines.begin(), lines.end(), [this](const auto& l) { return l.id == highlighted_; })) {
        // The highlighted line is gone from the model, as after the lines were cleared, so its
        // mark goes too. Left set, it would also keep the view from following the end.
        highlighted_.reset();
        transcript_->setExtraSelections({});
    } else if (highlighted_) {
        markHighlighted();
    }

    // Text added right after a selection's end stretches it: give the selection back its
    // bounds when it lay in committed text, without scrolling to it.
    if (extends && before.hasSelection() && std::max(before.anchor(), before.position()) <= committedEnd) {
        const QTextCursor now = transcript_->textCursor();
        if (now.anchor() != before.anchor() || now.position() != before.position()) {
            QScrollBar* bar = transcript_->verticalScrollBar();
            const int value = bar->value();
            scrollingOurselves_ = true;
            QTextCursor kept(doc);
            kept.setPosition(before.anchor());
            kept.setPosition(before.position(), QTextCursor::KeepAnchor);
            transcript_->setTextCursor(kept);
            bar->setValue(value);
            scrollingOurselves_ = false;
        }
    }
    // Covers the range as it stands now; if the layout changes the range, the queued connection
    // made in buildTranscript() calls this again.
    followTranscriptEnd();
}

void ManualRecordView::appendTranscriptRow(QTextCursor& cursor, const QString& time, const QString& text, bool partial) {
    // One row: the time right-aligned in a 48-point column, then the text, its wrapped
    // lines under its first; 10 points between rows, 4 points of padding either side.
    constexpr int padding = 4, timeWidth = 48, gap = 10, rowSpacing = 10;
    QTextBlockFormat row;
    // The margin is 4 + 48 + 10 = 62 and the indent -58, so a row's first line begins at 4 with
    // its time, and the wrapped lines begin at 62 under the text.
    row.setLeftMargin(padding + timeWidth + gap);
    row.setTextIndent(-(timeWidth + gap));
    row.setRightMargin(padding);
    // The row's two tab characters use these stops: the first sets the time against the right edge
    // of its column, the second moves on to where the text begins.
    row.setTabPositions({QTextOption::Tab(timeWidth, QTextOption::RightTab),
                         QTextOption::Tab(timeWidth + gap, QTextOption::LeftTab)});
    cursor.movePosition(QTextCursor::End);
    if (cursor.document()->isEmpty()) {
        // An empty document already has one block, and the first row takes it over. Inserting a
        // block here would leave an empty one in front and put every line one block away from its
        // number. The first row also goes without the top margin.
        cursor.setBlockFormat(row);
    } else {
        row.setTopMargin(rowSpacing);
        cursor.insertBlock(row);
    }
    QTextCharFormat timeFormat;
    QFont timeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    timeFont.setPixelSize(12);
    timeFormat.setFont(timeFont);
    timeFormat.setForeground(ink(this, RoleColor::Role::secondary));
    // The mark of the line still being heard is three dots a pixel or two wide, which
    // antialiasing greys to half their colour (a quieter colour fell below 4:1 on screen):
    // bold, in the text's own colour, they read as the times beside them do.
    if (partial) {
        timeFont.setBold(true);
        timeFormat.setFont(timeFont);
        timeFormat.setForeground(palette().color(QPalette::Text));
    }
    // The leading tab brings the time to its right-aligned stop; createMimeDataFromSelection()
    // takes it off again when rows are copied.
    cursor.insertText(u'\t' + time + u'\t', timeFormat);
    QTextCharFormat textFormat;
    QFont textFont = transcript_->font();
    textFont.setItalic(partial);
    textFormat.setFont(textFont);
    textFormat.setForeground(partial ? ink(this, RoleColor::Role::secondary) : palette().color(QPalette::Text));
    // Inserted as text: what the speech service sends is never read as markup.
    cursor.insertText(text, textFormat);
}

// Three things hold the view still: a reader who has scrolled away from the end, a line
// highlighted by a jump, and a mouse button held down in the text. The flag around setValue()
// keeps the valueChanged handler from taking this movement for the reader's.
void ManualRecordView::followTranscriptEnd() {
    if (!followEnd_ || highlighted_ || mouseSelecting_) return;
    QScrollBar* bar = transcript_->verticalScrollBar();
    if (bar->value() == bar->maximum()) return;
    scrollingOurselves_ = true;
    bar->setValue(bar->maximum());
    scrollingOurselves_ = false;
    bar->update();
}

// Only watches: the event is passed on, so selecting works as usual. While the button is down,
// scrolling to the end would move the text away under the pointer. The release does not scroll by
// itself; the view catches up at the next call of followTranscriptEnd().
bool ManualRecordView::eventFilter(QObject* watched, QEvent* event) {
    if (transcript_ && watched == transcript_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) mouseSelecting_ = true;
        else if (event->type() == QEvent::MouseButtonRelease) mouseSelecting_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

// The result says whether the link was a time stamp of this transcript. It is false for other
// links, also for one that was handed to the desktop to open; a link that opensExternally() turns
// down is ignored.
bool ManualRecordView::handleLink(const QUrl& url) {
    if (const auto seconds = P::timestampLink(url)) {
        jump(*seconds);
        return true;
    }
    if (P::opensExternally(url)) QDesktopServices::openUrl(url);
    return false;
}

// Expects highlighted_ to name one of the model's lines and the document to be in step with them,
// because the line's index is used as its block number. Returns a cursor at the start of that
// block, without a selection, from which jump() measures the line's position.
QTextCursor ManualRecordView::markHighlighted() {
    const auto& lines = model_->lines();
    int row = 0;
    for (; row < lines.size(); ++row)
        if (lines[row].id == highlighted_) break;
    QTextCursor cursor(transcript_->document()->findBlockByNumber(row));
    QTextEdit::ExtraSelection mark;
    mark.cursor = cursor;
    mark.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.18f);
    mark.format.setBackground(fill);
    // Carries the tint across the width of the view instead of ending it with the text.
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    // Replaces the earlier list, so there is one highlight at a time. Extra selections are drawn
    // apart from the text cursor and leave the user's own selection as it is.
    transcript_->setExtraSelections({mark});
    return cursor;
}

// Shows the transcript line that belongs to a time in the recording. When jumpTarget() finds none,
// the scroll position and an earlier highlight stay as they are.
void ManualRecordView::jump(double seconds) {
    if (!model_) return;
    const auto target = P::jumpTarget(model_->lines(), seconds);
    if (!target) return;
    // Set before markHighlighted(), which looks the line up by this id. From here on it also holds
    // back followTranscriptEnd(), so rows that arrive meanwhile do not pull the view away.
    highlighted_ = *target;
    // Highlight the line and scroll it to the centre; a selection the user made stays.
    const QRect at = transcript_->cursorRect(markHighlighted());
    QScrollBar* bar = transcript_->verticalScrollBar();
    // The rectangle is relative to the viewport, so it is added to the present value: at 300, with
    // the line's centre at 500 in a viewport 400 high, the new value is 300 + 500 - 200 = 600. The
    // bar limits it to its range. This movement is not flagged as the view's own, so where it
    // lands decides whether the end is followed afterwards.
    bar->setValue(bar->value() + at.center().y() - transcript_->viewport()->height() / 2);
    bar->update();
    const QUuid id = *target;
    // Dropped with the view: the timer has it as its context.
    QTimer::singleShot(highlightMs, this, [this, id] {
        // A jump to another line has taken over the highlight in the meantime; its own timer will
        // end it.
        if (highlighted_ != id) return;
        highlighted_.reset();
        transcript_->setExtraSelections({});
        // Catches up with rows added during the highlight, provided the jump had landed at the end
        // or the reader has returned there since.
        followTranscriptEnd();
    });
}

} // namespace vt
