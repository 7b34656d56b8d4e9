/*
 * Shows the chat held by a ManualRecordModel and passes the user's questions to it. The model's
 * changed signal drives refresh(), which sets the buttons and the question field, picks the empty
 * page or the message list, and has the bubbles rebuilt when their key differs. Asking and
 * retrying only call the model; new bubbles appear once it reports a change. Saving, editing the
 * prompt and following a link leave the panel as signals for its owner to handle.
 */
#include "Vellumtape/ManualRecording/ManualChatPanel.h"

#include "Vellumtape/ManualRecording/ManualRecordIcons.h"
#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "VellumtapeCore/ManualRecording/SummaryBlock.h"
#include "Vellumtape/Widgets/BusySpinner.h"
#include "Vellumtape/Widgets/ColorContrast.h"
#include "Vellumtape/Widgets/RoleText.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

// Both the label of the summary button and the question it sends, so a new wording here also
// changes what the model is asked.
const QString ManualChatPanel::summaryQuestion = QStringLiteral("요약해줘");

namespace {

using Message = ManualRecordModel::Message;

QColor secondary(const QWidget* w) { return SecondaryText::color(w->palette()); }

// The colour channels are written as 0 to 255 but the alpha as a fraction from 0 to 1.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// QLabel guesses the format by default; plain text makes tags inside a message or an error appear
// as typed.
QLabel* plain(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

QFont sized(const QWidget* w, int pixels, bool bold = false) {
    QFont f = w->font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The summary button: its text inside a dashed, rounded outline, both in the accent
// colour while a question can be asked.
class DashedButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Leaves 18 pixels on each side of the text and 12 above and below, room for the outline that
    // paintEvent() draws.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()) + 36, m.height() + 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = isEnabled() ? RoleColor::of(RoleColor::Role::link, palette()) : secondary(this);
        QPen pen(c, 1.5);
        // Dash lengths count in pen widths, so dividing by the width of 1.5 gives dashes of 6
        // pixels and gaps of 4.
        pen.setDashPattern({6 / 1.5, 4 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The stroke is centred on the path; moving it in by half the pen width, 0.75, keeps the
        // outer half from being clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
        p.setPen(c);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A key for what the list shows, so it is rebuilt only when a message changed.
QString messagesKey(const QList<Message>& messages) {
    // Each message adds its id, text length, pending and failed marks and a hash of its text.
    // Another message property that bubble() comes to show needs a place here too, or a change in
    // it alone would not reach the screen.
    QString key;
    for (const Message& m : messages)
        key += m.id.toString() + u'|' + QString::number(m.text.size()) + u'|' + (m.pending ? u'p' : u'-') +
               (m.failed ? u'f' : u'-') + QString::number(qHash(m.text)) + u';';
    return key;
}

} // namespace

ManualChatPanel::ManualChatPanel(ManualRecordModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto line = [this] {
        auto* f = new QFrame(this);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Plain);
        f->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.12);"));
        return f;
    };
    column->addWidget(line());
    area_ = new QStackedWidget(this);
    // The order of adding fixes the page numbers that refresh() selects by: 0 is the empty state,
    // 1 the scrolling list.
    area_->addWidget(buildEmptyState());
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(16, 16, 16, 16);
    listLayout_->setSpacing(12);
    // Takes up the spare height so that few messages stay at the top. It must remain the last
    // item: rebuildMessages() inserts before it and clears the list down to it.
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    // The range grows when new bubbles get their real height, which is after rebuildMessages() has
    // returned. Following it only while scrollPending_ is set leaves the reader's position alone
    // at other times, such as when the window is resized.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (scrollPending_) scroll_->verticalScrollBar()->setValue(max);
    });
    area_->addWidget(scroll_);
    column->addWidget(area_, 1);
    column->addWidget(line());
    column->addWidget(buildInput());

    auto* focus = new QShortcut(QKeySequence(QStringLiteral("Ctrl+L")), this);
    focus->setContext(Qt::WindowShortcut);
    connect(focus, &QShortcut::activated, this, [this] { question_->setFocus(Qt::ShortcutFocusReason); });
    auto* summary = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), this);
    summary->setContext(Qt::WindowShortcut);
    // The shortcut does not go through the summary button, so the button's disabled state cannot
    // stop it and canAsk() is tested here. It also works while the message list hides that button.
    connect(summary, &QShortcut::activated, this, [this] {
        if (model_ && model_->canAsk()) askSummary();
    });
    connect(model_, &ManualRecordModel::changed, this, &ManualChatPanel::refresh);
    // Reads and sets widgets from the header, both pages and the input row, so it has to come
    // after they are built.
    refresh();
}

QWidget* ManualChatPanel::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    QLabel* title = plain(QStringLiteral("채팅"), header);
    title->setFont(sized(this, 17, true));
    row->addWidget(title);
    row->addStretch(1);
    const QColor ink = palette().color(QPalette::WindowText);
    // The buttons show only an icon, so the tooltip text doubles as their name for screen readers.
    auto tool = [header, row](const QIcon& icon, const QString& help) {
        auto* b = new QToolButton(header);
        b->setIcon(icon);
        b->setToolTip(help);
        b->setAccessibleName(help);
        row->addWidget(b);
        return b;
    };
    copy_ = tool(ManualRecordIcons::copy(ink), QStringLiteral("채팅 전체 복사"));
    connect(copy_, &QToolButton::clicked, this, [this] {
        if (!model_) return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(model_->chatText());
    });
    save_ = tool(ManualRecordIcons::save(ink), QStringLiteral("채팅을 txt로 저장"));
    connect(save_, &QToolButton::clicked, this, &ManualChatPanel::saveChatRequested);
    prompt_ = tool(ManualRecordIcons::sliders(ink), QStringLiteral("시스템 프롬프트"));
    connect(prompt_, &QToolButton::clicked, this, &ManualChatPanel::promptEditorRequested);
    return header;
}

QWidget* ManualChatPanel::buildEmptyState() {
    auto* empty = new QWidget(this);
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    summary_ = new DashedButton(summaryQuestion, empty);
    // sized() sets bold off, which also resets the weight, so the medium weight has to be set
    // after it.
    summary_->setFont([this] {
        QFont f = sized(this, 16);
        f.setWeight(QFont::Medium);
        return f;
    }());
    summary_->setCursor(Qt::PointingHandCursor);
    connect(summary_, &QPushButton::clicked, this, &ManualChatPanel::askSummary);
    column->addWidget(summary_, 0, Qt::AlignRight);
    QLabel* hint = plain(QStringLiteral("지금까지의 받아쓰기에 대해 물어보세요.\n요약도 할 수 있어요."), empty);
    hint->setAlignment(Qt::AlignCenter);
    SecondaryText::apply(hint);
    column->addWidget(hint);
    column->addStretch(1);
    return empty;
}

QWidget* ManualChatPanel::buildInput() {
    auto* input = new QWidget(this);
    auto* row = new QHBoxLayout(input);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    question_ = new QLineEdit(input);
    question_->setPlaceholderText(QStringLiteral("질문… (Ctrl+L)"));
    // textEdited fires for typing but not for setText(), so refresh() can write the draft into the
    // field without sending it back to the model.
    connect(question_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_) model_->setQuestionDraft(text);
    });
    // Enter and the send button both ask with the model's draft, not the field's text; the handler
    // above has already stored what was typed.
    connect(question_, &QLineEdit::returnPressed, this, [this] {
        if (model_) model_->ask(model_->questionDraft());
    });
    row->addWidget(question_, 1);
    send_ = new QPushButton(input);
    send_->setFlat(true);
    send_->setIconSize(QSize(24, 24));
    send_->setFixedSize(30, 30);
    send_->setStyleSheet(QStringLiteral("QPushButton{border:none;}"));
    send_->setToolTip(QStringLiteral("보내기"));
    connect(send_, &QPushButton::clicked, this, [this] {
        if (model_) model_->ask(model_->questionDraft());
    });
    row->addWidget(send_);
    return input;
}

// Shared by the summary button and Ctrl+R. It sends the fixed question and does not read the typed
// draft.
void ManualChatPanel::askSummary() {
    if (model_) model_->ask(summaryQuestion);
}

void ManualChatPanel::refresh() {
    if (!model_) return;
    const bool hasChat = model_->hasChat();
    copy_->setEnabled(hasChat);
    save_->setEnabled(hasChat);
    const bool canAsk = model_->canAsk();
    summary_->setEnabled(canAsk);
    summary_->update();
    // Depends on there being transcript lines and not on canAsk(), so a question can be typed
    // while sending is disabled.
    question_->setEnabled(!model_->lines().isEmpty());
    // setText() moves the cursor to the end and clears the undo history, so it is skipped when the
    // text already matches, as it does when a change arrives in the middle of typing.
    if (question_->text() != model_->questionDraft()) question_->setText(model_->questionDraft());
    const bool canSend = canAsk && !model_->questionDraft().isEmpty();
    send_->setEnabled(canSend);
    // The colour is drawn into the icon, so a new one is made when sending becomes possible or
    // stops being so.
    send_->setIcon(ManualRecordIcons::send(canSend ? palette().color(QPalette::Highlight) : secondary(this), 24));
    area_->setCurrentIndex(model_->messages().isEmpty() ? 0 : 1);
    rebuildMessages();
}

void ManualChatPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // The tools are drawn in the window's text colour: drawn again in the new one (a switch
    // from a dark scheme to a light one left them white on white).
    if (const QColor ink = palette().color(QPalette::WindowText); copy_ && save_ && prompt_) {
        copy_->setIcon(ManualRecordIcons::copy(ink));
        save_->setIcon(ManualRecordIcons::save(ink));
        prompt_->setIcon(ManualRecordIcons::sliders(ink));
    }
    if (!model_) return;
    // Bubbles take their colours when they are built, and the key holds no colours, so without
    // clearing it the rebuild would stop at the comparison. With no messages the new key is empty
    // as well and nothing is rebuilt. The message count stays the same, so this does not scroll.
    shownKey_.clear();
    rebuildMessages();
}

// Replaces the whole list instead of patching single bubbles, so a text selection in an old bubble
// is lost. The key comparison keeps this from happening on each change of the model, for instance
// while a draft is typed.
void ManualChatPanel::rebuildMessages() {
    const QList<Message>& messages = model_->messages();
    const QString key = messagesKey(messages);
    if (key == shownKey_) return;
    shownKey_ = key;
    // Everything but the closing stretch goes.
    while (listLayout_->count() > 1) {
        QLayoutItem* item = listLayout_->takeAt(0);
        // The retry button sits inside such a bubble. If its click leads back here directly, the
        // button must outlive its own handler, so the widget is deleted later. The layout item
        // does not own the widget and can go at once.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Inserting at the message's own index keeps the order and pushes the stretch along: three
    // messages take 0, 1 and 2, and the stretch ends up at 3.
    for (int i = 0; i < messages.size(); ++i) listLayout_->insertWidget(i, bubble(i));
    // A new message (not the first showing, not a retry that keeps the count) scrolls to
    // the end.
    const bool scroll = shownCount_ >= 0 && shownCount_ != messages.size();
    // Updated after the comparison above, which needs the old count. Going from 4 messages to 5
    // scrolls, an answer that fills in a pending message keeps 5 and does not, and a count that
    // falls to another size scrolls too.
    shownCount_ = messages.size();
    if (scroll) {
        // The new bubbles are laid out later: follow the range until they settle.
        scrollPending_ = true;
        // Runs once control is back in the event loop. Range changes that come later are caught by
        // the rangeChanged handler until the second timer ends the following after 300 ms.
        QTimer::singleShot(0, this, [this] { scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum()); });
        QTimer::singleShot(300, this, [this] { scrollPending_ = false; });
    }
}

// Builds the row for one message from its state at this moment; it is never updated in place. The
// handlers connected here hold no reference to the message, so they stay valid when the model's
// list changes.
QWidget* ManualChatPanel::bubble(int index) {
    const Message& m = model_->messages().at(index);
    auto* holder = new QWidget(list_);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    if (m.role == Message::Role::user) {
        // The fixed gap keeps at least 40 pixels free on the left of a long question, and the
        // stretch pushes a short one to the right edge.
        row->addSpacing(40);
        row->addStretch(1);
        QLabel* text = plain(m.text, holder);
        text->setFont(sized(this, 14));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.14f);
        text->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px; padding: 8px 12px;").arg(css(fill)));
        {
            // The fill is translucent, so what lies behind the text is the fill blended over the
            // window colour. That blend is handed to readable() as the background for choosing the
            // text colour.
            QPalette own = text->palette();
            own.setColor(QPalette::WindowText, RoleColor::readable(palette().color(QPalette::WindowText),
                                                                   {ColorContrast::over(fill, palette().color(QPalette::Window))}));
            text->setPalette(own);
        }
        row->addWidget(text);
        return holder;
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    row->addLayout(column, 1);
    // Pending is tested before failed, so a message carrying both shows the spinner and no retry
    // button.
    if (m.pending) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* spinner = new BusySpinner(12, holder);
        line->addWidget(spinner);
        QLabel* thinking = plain(QStringLiteral("생각하는 중…"), holder);
        SecondaryText::apply(thinking);
        line->addWidget(thinking);
        line->addStretch(1);
        column->addLayout(line);
    } else if (m.failed) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel* failure = plain(QStringLiteral("⚠ ") + *m.failed, holder);
        RoleText::apply(failure, RoleColor::Role::failure);
        // Caps the error at three lines and a little slack; with a line spacing of 17 that is 3 *
        // 17 + 4 = 55 pixels, and a longer text is cut off.
        failure->setMaximumHeight(failure->fontMetrics().lineSpacing() * 3 + 4);
        line->addWidget(failure, 1);
        auto* again = new QPushButton(QStringLiteral("다시"), holder);
        again->setObjectName(QStringLiteral("retry"));
        // The connection's context is the panel, not the model, so the guarded copy is what makes
        // a click do nothing once the model is gone.
        QPointer<ManualRecordModel> model = model_;
        connect(again, &QPushButton::clicked, this, [model] {
            if (model) model->retryLast();
        });
        line->addWidget(again, 0, Qt::AlignTop);
        column->addLayout(line);
    } else {
        // Written into the link markup as a colour name, so it stays fixed until the bubble is
        // built again.
        const QString linkColor = RoleColor::of(RoleColor::Role::link, palette()).name();
        // A block may lack a title or have an empty body; each part gets a label only when it is
        // there.
        for (const SummaryBlock& block : SummaryBlock::parse(m.text)) {
            auto* view = new QVBoxLayout;
            view->setSpacing(3);
            if (block.title) {
                QLabel* title = plain(*block.title, holder);
                title->setFont(sized(this, 14, true));
                title->setTextInteractionFlags(Qt::TextSelectableByMouse);
                view->addWidget(title);
            }
            if (!block.body.isEmpty()) {
                // Outside text: escaped whole; only our own stamp links are markup.
                auto* body = new QLabel(holder);
                body->setTextFormat(Qt::RichText);
                body->setWordWrap(true);
                body->setFont(sized(this, 14));
                // With external opening on, QLabel would open the link itself and not emit
                // linkActivated, which the connection below passes on.
                body->setOpenExternalLinks(false);
                body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
                // Rich text would fold line breaks and runs of spaces into one space; pre-wrap
                // keeps them and still wraps long lines.
                body->setText(QStringLiteral("<span style=\"white-space:pre-wrap\">") +
                              TimestampLinks::html(block.body, linkColor) + QStringLiteral("</span>"));
                connect(body, &QLabel::linkActivated, this, [this](const QString& link) { emit linkActivated(QUrl(link)); });
                view->addWidget(body);
            }
            column->addLayout(view);
        }
    }
    return holder;
}

} // namespace vt
