#pragma once

#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Session/TranscriptListLayout.h"
#include "Vellumtape/Viewer/TranscriptViewState.h"
#include "Vellumtape/Widgets/PaintedListAccessible.h"
#include "Vellumtape/Widgets/TextLayoutCache.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>

#include <functional>
#include <optional>

namespace vt {

// The ready transcript of a session window: one painted row per kept line and one gap row
// per run of deleted lines, laid out by TranscriptListLayout (no widget per line). Plays
// from a line on a double click, follows playback, selects lines for deletion by checkbox,
// Shift-click and drag, and restores runs from their gap rows. Outside text is painted as
// plain text.
class TranscriptListView : public QAbstractScrollArea, public PaintedList {
    Q_OBJECT
public:
    // What the list asks the view beside it, for the row tint: whether the speaker panel
    // shows, and its selected speaker.
    class Panel {
    public:
        virtual ~Panel() = default;
        virtual bool showsSpeakerPanel() const = 0;
        virtual std::optional<QString> panelSelection() const = 0;
    };

    TranscriptListView(SessionModel* model, TranscriptViewState* state, QWidget* parent = nullptr);

    // The view that holds the speaker panel (outliving the list); none: no panel.
    void setPanel(const Panel* panel) { panel_ = panel; }

    void relayout();
    bool canEdit() const;
    void copyAll();
    void endSelecting();
    void commitSelection();
    // Scrolls so that the entry with the id, or the entry of a row index, is centred.
    void scrollToId(const QString& id);
    void scrollToRow(qsizetype row);

    const TranscriptListLayout& layout() const { return layout_; }
    // The height of a text in the font wrapped at word boundaries to the width, as a painter
    // wraps it, with the widths it keeps that height for.
    static TranscriptListLayout::TextHeight measureText(const QFont& font, const QString& text, double width);
    double topInset() const { return 4; }
    // Geometry of an entry in viewport coordinates (for tests and coach marks).
    QRect itemRect(qsizetype index) const;
    QRect labelRect(qsizetype index) const;
    // An utterance's text as far as it runs (its first line's end, or the column's width).
    QRect textRect(qsizetype index) const;
    // An utterance row from its time to its text's end.
    QRect contentRect(qsizetype index) const;
    // What a coach bubble must leave readable: the visible rows, each as far as its time,
    // name and text run.
    QList<QRect> readableRects() const;
    QRect checkboxRect(qsizetype index) const;
    QRect restoreRect(qsizetype index) const;

    // Assistive technology reads the visible rows: each line's text, time and speaker, and
    // each gap row's restore button.
    QList<PaintedRow> accessibleRows() const override;
    std::optional<qsizetype> accessibleFocusRow() const override;

signals:
    // The speaker name of a row was pressed.
    void speakerPressed(const QString& speakerId);
    // The view state changed (selection, anchor): the footer and header follow it.
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    struct Label {
        QString name;
        QString hint;
    };
    Label labelOf(const QString& speakerId) const;
    QString labelKey(const QString& speakerId) const;
    double contentY(int viewportY) const;
    void updateScrollBar();
    // Sets the scroll range and the offset the layout chose, without measuring again.
    void scrollOwn(double offset);
    void reveal(qsizetype index);
    void tapped(qsizetype row, bool shift);
    void playFromRow(qsizetype row);
    void toggle(qsizetype row, bool extending);
    void extendSelection(qsizetype row);
    void dragSelect(qsizetype origin, double y);
    void changedState();

    QPointer<SessionModel> model_;
    TranscriptViewState* state_;
    const Panel* panel_ = nullptr;
    TranscriptListLayout layout_;
    QFont textFont_;
    QFont nameFont_;
    QFont captionFont_;
    QFont monoFont_;
    TextLayoutCache texts_; // the visible lines' texts, shaped once
    std::optional<qsizetype> pressedRow_;
    QPoint pressPos_;
    bool dragging_ = false;
    bool pressHandled_ = false;
    bool stale_ = true; // laid out for lines or a width it no longer has
    bool adjusting_ = false; // the scroll bar is being set to the layout's offset
};

} // namespace vt
