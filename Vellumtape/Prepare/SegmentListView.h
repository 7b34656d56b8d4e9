#pragma once

#include "VellumtapeCore/Prepare/SegmentListFrames.h"
#include "VellumtapeCore/Prepare/SegmentListLayout.h"
#include "VellumtapeCore/Prepare/SegmentListScroll.h"
#include "VellumtapeCore/Prepare/SelectionRail.h"
#include "Vellumtape/Widgets/PaintedListAccessible.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>

namespace vt {

class PrepareModel;
class PreviewTranscriber;
class SegmentListHeader;

// The timeline of a stretch dragged back from the rolling buffer: the buffered time as a
// vertical list, oldest at the top, of transcript rows, groups, quiet minutes and gaps,
// with calendar bars and five-minute ticks in a gutter on the left and the selection rail
// on the right. Painted in one pass from `SegmentListLayout` and `SegmentListFrames`; it
// changes the model only through its operations (selecting, playing, stopping, loading
// older audio).
class SegmentListView : public QAbstractScrollArea, public PaintedList {
    Q_OBJECT
public:
    explicit SegmentListView(PrepareModel* model, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    const SegmentListLayout& layout() const { return layout_; }
    const SegmentListFrames& frames() const { return frames_; }
    const QList<SegmentListItem>& items() const { return items_; }
    const SelectionRail& rail() const { return rail_; }
    SegmentListHeader* header() const { return header_; }
    const QSet<QString>& expandedGroups() const { return expandedGroups_; }
    const std::optional<QString>& pinnedGroup() const { return pinned_; }
    void toggleGroup(const QString& id);
    // Recomputes the items, the layout and the frames from the model (its changes do).
    void reload() { rebuild(); }
    // Viewport position of a content point, and the content point under a viewport one.
    QPoint toViewport(QPointF content) const;
    QPointF toContent(QPointF viewport) const;
    // The tooltip at a content point, empty where there is none.
    QString toolTipAt(QPointF content) const;
    // Paints the visible part of the list (the benchmark paints offscreen through this).
    void paintContent(QPainter& p, double top, double height);
    // An empty child lying over the window's first preview line while that line is in
    // view (hidden otherwise), for the tutorial's coach mark to point at.
    // Over the first preview line's time and text (as far as its text runs).
    QWidget* firstLineAnchor() const { return firstLine_; }
    // In the viewport: what a bubble must leave readable, the visible group headers, gap
    // labels, notices and preview lines (each as far as its text runs).
    QList<QRect> readableRects() const;

    // Assistive technology reads the rows in view: their times and preview lines, each line
    // and each rail cell pressable, a group pressable to fold or unfold.
    QList<PaintedRow> accessibleRows() const override;
    std::optional<qsizetype> accessibleFocusRow() const override;
    // The transcriber whose state the pending hint reports (the application's by default).
    void setTranscriber(PreviewTranscriber* transcriber);
    // The hint under the rows while chunks of the selection wait for their preview
    // transcript: their count, and why they wait and what to do when the model failed.
    QString pendingHintText() const;

signals:
    void firstLineMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    struct Press {
        QPointF content;        // where the press began
        QPointF viewport;
        bool onPinned = false;  // on the pinned group header
        std::optional<TimeRange> railCell; // a draggable rail cell under the press
        bool dragging = false;
    };

    void rebuild();
    void relayout();
    void refreshFrames();
    void scrollToSelection();
    bool previewMayCome() const;
    void scrollOwn(double offset);
    void offsetChanged(int value);
    double now() const;
    void click(const Press& press, Qt::KeyboardModifiers modifiers);
    void clickLine(const SegmentListLayout::Row& row, const SegmentListLayout::LineBox& line);
    void playAt(QPointF content);
    std::optional<TimeRange> railCellAt(QPointF content) const;
    std::optional<qsizetype> eventBarAt(QPointF content) const;
    double pinnedHeight() const;
    void placeFirstLine();

    QString noticeText(const SegmentListLayout::Row& row) const;
    static QString groupHeaderText(const SegmentListLayout::Row& row);
    static QString lineText(const PreviewLine& line);
    QRectF lineExtent(const SegmentListLayout::LineBox& line, double top) const;

    void paintGutter(QPainter& p, double top, double height);
    void paintRow(QPainter& p, const SegmentListLayout::Row& row, bool sticky);
    void paintWave(QPainter& p, TimeRange range, const QRectF& box);
    void paintLines(QPainter& p, const SegmentListLayout::Row& row);
    void paintGroupHeader(QPainter& p, const SegmentListLayout::Row& row);
    void paintEventStripe(QPainter& p, const std::optional<SpeechSegment>& segment, const QRectF& box);
    void paintMarkers(QPainter& p, double top, double height);
    void paintCell(QPainter& p, TimeRange range, const QRectF& r);

    QPointer<PrepareModel> model_;
    QPointer<PreviewTranscriber> transcriber_;
    QMetaObject::Connection transcriberWatch_;
    SegmentListHeader* header_ = nullptr;
    SegmentListLayout layout_;
    SegmentListFrames frames_;
    SelectionRail rail_;
    QList<SegmentListItem> items_;
    QList<SegmentListFrames::EventBar> bars_;
    QSet<QString> expandedGroups_;
    bool didInitialScroll_ = false;
    SegmentListScroll::State scroll_;
    std::optional<QString> pinned_;
    std::optional<Press> press_;
    std::optional<TimeRange> hoverCell_;
    QElapsedTimer clock_;
    QWidget* firstLine_ = nullptr;
};

} // namespace vt
