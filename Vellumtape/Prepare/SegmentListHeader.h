#pragma once

#include <QWidget>

namespace vt {

// The column header above the segment list: calendar, time, sound, preview transcript and
// the selection rail, each with its tooltip.
class SegmentListHeader : public QWidget {
    Q_OBJECT
public:
    explicit SegmentListHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The tooltip of the item at x, empty between items.
    QString toolTipAt(double x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

} // namespace vt
