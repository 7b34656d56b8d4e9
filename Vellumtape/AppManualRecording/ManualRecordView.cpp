/*
 * Builds the manual recording window's widgets and connects them to the model and to the caller's
 * Actions callbacks. The constructor stacks a coach strip, a header, the attendee and keyword
 * fields, the transcript beside the chat panel, and a footer, each separate part coming from its
 * own build function. Texts that depend on state are left empty here; refresh() fills them in,
 * once at the end of the constructor and again whenever the model signals a change. It touches
 * widgets from all the build functions, so they must have run before it. User input travels the
 * other way, into the model's setters or out through the callbacks.
 */
#include "AppManualRecording/ManualRecordView.h"

#include "Config/Preferences.h"
#include "AppManualRecording/LevelMeter.h"
#include "AppManualRecording/ManualChatPanel.h"
#include "AppManualRecording/ManualChipEntry.h"
#include "AppManualRecording/ManualRecordIcons.h"
#include "ManualRecording/ManualRecordModel.h"
#include "ManualRecording/ManualRecordPresentation.h"
#include "AppManualRecording/PromptEditor.h"
#include "AppManualRecording/RecordDot.h"
#include "System/SoundSettings.h"
#include "Widgets/BusySpinner.h"

#include "Widgets/SecondaryText.h"
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

using Phase = ManualRecordModel::Phase;
using P = ManualRecordPresentation;

namespace {

// Fixing the format stops QLabel from guessing whether a string is rich text, so a name or message
// holding markup is shown literally. With no parent given, the layout that receives the label has
// to adopt it.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Created without a parent: adding it to a layout that belongs to a widget gives it an owner.
QFrame* divider(bool vertical = false) {
    auto* f = new QFrame;
    f->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    f->setFrameShadow(QFrame::Plain);
    f->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.12);"));
    return f;
}

// Keeps the application font's family and changes size and weight. The size is in pixels, not
// points; the style hint matters only when the family has no match.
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
    // QTextEdit calls this for copying and for dragging, so both give the same text. Since only
    // text is set on the mime data, fonts and colours are not carried along. The caller takes
    // ownership of the returned object.
    QMimeData* createMimeDataFromSelection() const override {
        QStringList rows = textCursor().selection().toPlainText().split(u'\n');
        // Only one leading tab goes, so the tab between time and text survives. A selection that
        // begins in the middle of a row has no leading tab there, and that first piece is kept
        // whole.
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
        // The tooltip flag makes the frame a window of its own, so the section's bounds do not
        // clip it, while the label as parent still deletes it. Being a window, it is placed in
        // global coordinates.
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
        // The wrapped labels need a known width before their height can be worked out;
        // adjustSize() then settles the height on each hover.
        popover_->setFixedWidth(380);
    }

protected:
    void enterEvent(QEnterEvent*) override {
        popover_->adjustSize();
        // Centred under the symbol with a gap of 4 pixels. For a symbol 16 wide the offset is 8 -
        // 190 = -182, so the 380-wide frame starts 182 pixels to the left of the symbol's edge.
        popover_->move(mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height() + 4)));
        popover_->show();
    }
    void leaveEvent(QEvent*) override { popover_->hide(); }

private:
    QFrame* popover_;
};

// The members are initialised before any build function runs, and that order matters:
// buildHeader() reads actions_ to decide which buttons exist, and buildFields() copies model_ into
// its closures.
ManualRecordView::ManualRecordView(ManualRecordModel* model, Actions actions, Preferences& preferences, QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences), actions_(std::move(actions)) {
    setMinimumSize(1000, 640);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // A widget rather than a bare layout, so that refresh() can hide the strip together with its
    // margins and background.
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
    // The transcript has the only stretch in this row and the chat panel has a fixed width, so
    // extra window width goes to the transcript.
    main->addWidget(buildTranscript(), 1);
    main->addWidget(divider(true));
    chat_ = new ManualChatPanel(model_, this);
    chat_->setFixedWidth(chatPanelWidth);
    // The callback is tested when the chat is saved, not here; left unset, the request does
    // nothing.
    chat_->onSaveChat = [this] {
        if (actions_.onSaveChat) actions_.onSaveChat();
    };
    chat_->onPromptEditor = [this] { showPromptEditor(); };
    chat_->onLink = [this](const QUrl& url) { handleLink(url); };
    main->addWidget(chat_);
    stack->addLayout(main, 1);
    stack->addWidget(divider());
    stack->addWidget(buildFooter());

    // Return and the keypad's Enter are separate keys in Qt, so each gets a shortcut. The shortcut
    // fires wherever focus lies in the window, which is why pressReturn() has to look at the
    // focused widget itself.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ManualRecordView::pressReturn);
    }
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] {
        // The key works without a footer button, so it repeats the conditions: pressed while
        // recording, or when stopped with no live content, it does nothing.
        if (model_ && model_->phase() == Phase::stopped && model_->hasLiveContent() && actions_.onSave) actions_.onSave();
    });
    auto* settings = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this);
    connect(settings, &QShortcut::activated, this, [this] {
        if (actions_.onSettings) actions_.onSettings();
    });

    connect(model_, &ManualRecordModel::changed, this, &ManualRecordView::refresh);
    refresh();
}

// Time, caption and badge start empty and are filled by refresh(). The limit's text is set once
// here, and later only its colour changes.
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
    // The 34-pixel time and the 16-pixel limit share a baseline, so they read as one line in spite
    // of their sizes.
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
    // Without an upload callback the button is never created, so other code must test upload_
    // before using it. The click handler calls the callback untested, relying on its staying set.
    if (actions_.onUploadFile) {
        upload_ = new QPushButton(QStringLiteral("파일 업로드…"), header);
        upload_->setToolTip(QStringLiteral("이미 있는 음성 파일을 골라 전사합니다"));
        connect(upload_, &QPushButton::clicked, this, [this] { actions_.onUploadFile(); });
        row->addWidget(upload_);
    }
    auto* settings = new QPushButton(QStringLiteral("vellumtape 설정"), header);
    settings->setToolTip(QStringLiteral("vellumtape 설정 (Ctrl+,)"));
    connect(settings, &QPushButton::clicked, this, [this] {
        if (actions_.onSettings) actions_.onSettings();
    });
    row->addWidget(settings);
    return header;
}

// Everything here is a child of fields_, so one setEnabled() on it switches both entries on or
// off. The entries reach the model through closures that read and write its lists and drafts.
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
    // Puts a bold title above an entry. The stretch below holds both at the top when the
    // neighbouring column grows taller. The returned layout has no owner until addLayout() takes
    // it.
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
    attendeeEntry_ = new ManualChipEntry(QStringLiteral("이름 입력 후 Enter"), fields_);
    // The closures hold a copy of this guarded pointer instead of a plain one. If the model is
    // destroyed before the entries, the pointer reads as null: the readers then return empty
    // values and the setters do nothing.
    QPointer<ManualRecordModel> m = model_;
    attendeeEntry_->chips = [m] { return m ? m->attendees() : QStringList(); };
    attendeeEntry_->setChips = [m](QStringList l) {
        if (m) m->setAttendees(std::move(l));
    };
    attendeeEntry_->draft = [m] { return m ? m->attendeeDraft() : QString(); };
    attendeeEntry_->setDraft = [m](QString t) {
        if (m) m->setAttendeeDraft(std::move(t));
    };
    // Directory suggestions come before the model's attendee suggestions in the joined list.
    attendeeEntry_->suggestions = [m] {
        if (!m) return QList<DirectoryEntry>();
        return m->directorySuggestions() + m->attendeeSuggestions();
    };
    attendeeEntry_->onPick = [m](const DirectoryEntry& e) {
        if (m) m->pickDirectoryEntry(e);
    };
    // Hands over just the keys of the model's email map, as a set for quick lookup by name.
    attendeeEntry_->linked = [m] {
        QSet<QString> names;
        if (m)
            for (auto it = m->attendeeEmails().cbegin(); it != m->attendeeEmails().cend(); ++it) names.insert(it.key());
        return names;
    };
    // This entry gets no suggestions, onPick or linked closure, so those stay at ManualChipEntry's
    // defaults.
    keywordEntry_ = new ManualChipEntry(QStringLiteral("용어 입력 후 Enter"), fields_);
    keywordEntry_->chips = [m] { return m ? m->keywords() : QStringList(); };
    keywordEntry_->setChips = [m](QStringList l) {
        if (m) m->setKeywords(std::move(l));
    };
    keywordEntry_->draft = [m] { return m ? m->keywordDraft() : QString(); };
    keywordEntry_->setDraft = [m](QString t) {
        if (m) m->setKeywordDraft(std::move(t));
    };
    columns->addLayout(field(QStringLiteral("참석자"), attendeeEntry_), 1);
    columns->addLayout(field(QStringLiteral("키워드"), keywordEntry_), 1);
    column->addLayout(columns);
    return fields_;
}

// Sets up the text view and the signals that decide whether it follows its end. The rows
// themselves are written by updateTranscriptText().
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
    copy_->setIcon(ManualRecordIcons::copy(palette().color(QPalette::WindowText)));
    copy_->setToolTip(QStringLiteral("받아쓰기 전체 복사"));
    // Copies what the model returns, whatever is selected in the view; copying a selection goes
    // through TranscriptText instead.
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
    // The document is changed only by code, so an undo history would just pile up every rewritten
    // row.
    transcript_->setUndoRedoEnabled(false);
    transcript_->setAcceptRichText(false);
    transcript_->setFrameShape(QFrame::NoFrame);
    // Must follow setReadOnly(), which chooses interaction flags itself and would replace these.
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The rows bring their own side padding in appendTranscriptRow(); a document margin would add
    // to it.
    transcript_->document()->setDocumentMargin(0);
    QFont body = transcript_->font();
    body.setPixelSize(15);
    // appendTranscriptRow() reads this font for each row's text, so the size must be set before
    // rows are written.
    transcript_->setFont(body);
    // The end stays in view while the list is scrolled to its end; a reader who scrolled
    // up, or who is dragging out a selection, is left where they are.
    QScrollBar* bar = transcript_->verticalScrollBar();
    // Moves made under scrollingOurselves_ are ignored, so only other scrolling changes
    // followEnd_. With a maximum of 400, a value of 400 turns following on and 399 turns it off.
    // New rows raise the maximum without moving the value, so following stays on until the range
    // handler scrolls down.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!scrollingOurselves_) followEnd_ = value >= bar->maximum();
    });
    // Followed once the text edit has set its range and page step and laid its scroll bars
    // out: moved from inside that, the bar and the view could end up at different places.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { followTranscriptEnd(); }, Qt::QueuedConnection);
    // In a scroll area the viewport receives the mouse events, not the text edit, so the filter
    // that tracks dragging sits there.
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
    // Room for two lines and 2 pixels more: with a line spacing of 15 the limit is 32. A long
    // message therefore cannot stretch the footer.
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
    // Left empty here; refreshFooterButtons() fills it according to the phase.
    buttonsRow_ = new QHBoxLayout;
    buttonsRow_->setSpacing(8);
    row->addLayout(buttonsRow_);
    return footer;
}

// Keeps to one editor at a time by raising a visible one. The test relies on promptEditor_
// becoming null once the closed editor is destroyed, as a QPointer does. Being window modal, the
// editor blocks this window but not the application's unrelated ones.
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

} // namespace vt
