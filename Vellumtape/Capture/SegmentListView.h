#pragma once

#include "Capture/SegmentListLayout.h"
#include "Capture/SegmentListScroll.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QSet>

namespace vt {

class PrepareModel;

// The timeline of a stretch dragged back from the rolling buffer: the buffered time as a
// vertical list, oldest at the top, of transcript rows, groups, quiet minutes and gaps.
// Painted in one pass from `SegmentListLayout`; it changes the model only through its
// operations (playing, stopping, loading older audio).
class SegmentListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit SegmentListView(PrepareModel* model, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {688, 400}; }
    QSize minimumSizeHint() const override { return {320, 320}; }

    const SegmentListLayout& layout() const { return layout_; }
    const QList<SegmentListItem>& items() const { return items_; }
    void toggleGroup(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void relayout();
    void scrollToSelection();
    void scrollOwn(double offset);
    void offsetChanged(int value);
    void keepView();
    double now() const;
    void clickLine(const SegmentListLayout::Row& row, const SegmentListLayout::LineBox& line);
    void paintRow(QPainter& p, const SegmentListLayout::Row& row);
    void paintSelection(QPainter& p, const SegmentListLayout::Row& row, double x, double width, double radius,
                        double opacity);

    QPointer<PrepareModel> model_;
    SegmentListLayout layout_;
    QList<SegmentListItem> items_;
    QSet<QString> expandedGroups_;
    bool didInitialScroll_ = false;
    SegmentListScroll::State scroll_;
    std::optional<QString> pinned_;
};

} // namespace vt
