/*
 * Keeps the transcript document in step with the model's lines, scrolls it, and jumps to a line
 * when a timestamp link is opened. updateTranscriptText() appends what is new and replaces the
 * uncommitted tail, using shownLines_, shownLastLine_ and shownPartial_ to know what is already
 * written. Each line is treated as one text block, so a line's index serves as its block number.
 * followEnd_, highlighted_ and mouseSelecting_ together decide whether new text may scroll the
 * view.
 */
#include "AppManualRecording/ManualRecordView.h"

#include "ManualRecording/ManualRecordModel.h"
#include "ManualRecording/ManualRecordPresentation.h"
#include "AppManualRecording/ManualRecordViewInternal.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace vt {

using P = ManualRecordPresentation;

// The placeholder needs all three: no lines, no partial text, and a message for the current live
// status. Copying depends on committed lines alone, so a partial by itself leaves the button
// disabled.
void ManualRecordView::showTranscript() {
    updateTranscriptText();
    copy_->setEnabled(!model_->lines().isEmpty());
    const QString empty = P::emptyTranscriptText(model_->liveStatus());
    emptyTranscript_->setText(empty);
    emptyTranscript_->setVisible(model_->lines().isEmpty() && model_->partial().isEmpty() && !empty.isEmpty());
}

// With 3 rows shown and 5 lines in the model, a matching id on the third line means that only
// indexes 3 and 4 are appended. If the id differs or there are fewer lines than rows, the document
// is cleared and written from the start.
void ManualRecordView::updateTranscriptText() {
    const auto& lines = model_->lines();
    const QString& partial = model_->partial();
    // Lines are only ever appended, or all cleared for a new recording.
    const bool extends =
        shownLines_ <= lines.size() && (shownLines_ == 0 || lines[shownLines_ - 1].id == shownLastLine_);
    if (extends && shownLines_ == lines.size() && partial == shownPartial_) return;

    QTextDocument* doc = transcript_->document();
    const QTextCursor before = transcript_->textCursor();
    int committedEnd = -1;
    if (!extends) {
        doc->clear();
        shownLines_ = 0;
        shownPartial_.clear();
        followEnd_ = true;
    } else if (shownLines_ > 0) {
        const QTextBlock last = doc->findBlockByNumber(shownLines_ - 1);
        // A block's length counts its closing separator, hence the -1: a last block at position 40
        // with 12 characters has length 13 and ends at 52.
        committedEnd = last.position() + last.length() - 1;
    }

    QTextCursor edit(doc);
    edit.beginEditBlock();
    if (!shownPartial_.isEmpty()) {
        // The uncommitted tail is the last block: drop it with the break before it.
        edit.movePosition(QTextCursor::End);
        // From the end back to committedEnd covers the tail and its break. With no committed rows
        // the tail is the first block, so only its text goes and the document counts as empty
        // again.
        if (committedEnd >= 0) edit.setPosition(committedEnd, QTextCursor::KeepAnchor);
        else edit.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    }
    for (qsizetype i = shownLines_; i < lines.size(); ++i)
        appendTranscriptRow(edit, ManualRecordModel::format(lines[i].at), lines[i].text, false);
    if (!partial.isEmpty()) appendTranscriptRow(edit, QStringLiteral("…"), partial, true);
    edit.endEditBlock();

    // The partial row is not counted here. It is remembered in shownPartial_, which tells the next
    // update that there is a tail to remove.
    shownLines_ = int(lines.size());
    shownLastLine_ = lines.isEmpty() ? QUuid() : lines.last().id;
    shownPartial_ = partial;

    // The highlight's selection ends where rows are appended: mark its line afresh.
    if (highlighted_ && std::none_of(lines.begin(), lines.end(), [this](const auto& l) { return l.id == highlighted_; })) {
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
    followTranscriptEnd();
}

void ManualRecordView::appendTranscriptRow(QTextCursor& cursor, const QString& time, const QString& text, bool partial) {
    // One row: the time right-aligned in a 48-point column, then the text, its wrapped
    // lines under its first; 10 points between rows, 4 points of padding either side.
    constexpr int padding = 4, timeWidth = 48, gap = 10, rowSpacing = 10;
    QTextBlockFormat row;
    // The left margin is 4 + 48 + 10 = 62, where wrapped lines begin; the indent of -58 pulls the
    // first line back to 4, leaving room for the time.
    row.setLeftMargin(padding + timeWidth + gap);
    row.setTextIndent(-(timeWidth + gap));
    row.setRightMargin(padding);
    row.setTabPositions({QTextOption::Tab(timeWidth, QTextOption::RightTab),
                         QTextOption::Tab(timeWidth + gap, QTextOption::LeftTab)});
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, which the first row uses. Inserting another would
    // leave a blank row on top and put block numbers one off from line indexes.
    if (cursor.document()->isEmpty()) {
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
    // The first tab right-aligns the time and the second moves on to the text column.
    // TranscriptText removes the first when copying.
    cursor.insertText(u'\t' + time + u'\t', timeFormat);
    QTextCharFormat textFormat;
    QFont textFont = transcript_->font();
    textFont.setItalic(partial);
    textFormat.setFont(textFont);
    textFormat.setForeground(partial ? ink(this, RoleColor::Role::secondary) : palette().color(QPalette::Text));
    // Inserted as text: what the speech service sends is never read as markup.
    cursor.insertText(text, textFormat);
}

// A highlight or a held mouse button suspends following without clearing followEnd_, so it can
// resume at a later call.
void ManualRecordView::followTranscriptEnd() {
    if (!followEnd_ || highlighted_ || mouseSelecting_) return;
    QScrollBar* bar = transcript_->verticalScrollBar();
    if (bar->value() == bar->maximum()) return;
    scrollingOurselves_ = true;
    bar->setValue(bar->maximum());
    scrollingOurselves_ = false;
    bar->update();
}

// Only watches the mouse: the event is passed on, so selecting works as usual. Releasing the
// button does not scroll by itself.
bool ManualRecordView::eventFilter(QObject* watched, QEvent* event) {
    if (transcript_ && watched == transcript_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) mouseSelecting_ = true;
        else if (event->type() == QEvent::MouseButtonRelease) mouseSelecting_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

// True means that the link was a timestamp, even if jump() finds no line for it. Other links
// return false, whether or not they were opened externally.
bool ManualRecordView::handleLink(const QUrl& url) {
    if (const auto seconds = P::timestampLink(url)) {
        jump(*seconds);
        return true;
    }
    if (P::opensExternally(url)) QDesktopServices::openUrl(url);
    return false;
}

// The highlighted id must be among the lines: jump() takes it from them, and
// updateTranscriptText() checks first. The returned cursor sits at the line's start without a
// selection, while the mark has its own copy that spans the line.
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
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    transcript_->setExtraSelections({mark});
    return cursor;
}

void ManualRecordView::jump(double seconds) {
    if (!model_) return;
    const auto target = P::jumpTarget(model_->lines(), seconds);
    if (!target) return;
    highlighted_ = *target;
    // Highlight the line and scroll it to the centre; a selection the user made stays.
    const QRect at = transcript_->cursorRect(markHighlighted());
    QScrollBar* bar = transcript_->verticalScrollBar();
    // With the bar at 200, the line's centre at 350 and a viewport 400 high, the new value is 200
    // + 350 - 200 = 350; the bar clamps it at either end. scrollingOurselves_ is not set, so
    // followEnd_ changes as it would for a reader's own scrolling.
    bar->setValue(bar->value() + at.center().y() - transcript_->viewport()->height() / 2);
    bar->update();
    const QUuid id = *target;
    // Dropped with the view: the timer has it as its context.
    QTimer::singleShot(highlightMs, this, [this, id] {
        // After a jump to another line the ids differ, so the earlier timer leaves the newer
        // highlight alone.
        if (highlighted_ != id) return;
        highlighted_.reset();
        transcript_->setExtraSelections({});
        followTranscriptEnd();
    });
}

} // namespace vt
