#pragma once

#include <QList>
#include <QWidget>

namespace vt {

// A still picture of the range window's segment list with its selection rail.
class SegmentListArt : public QWidget {
    Q_OBJECT
public:
    struct Row {
        int id = 0;
        double textWidth = 0;
        bool selected = false;
    };
    static constexpr double waveHeights[7] = {7, 13, 9, 16, 11, 8, 14};
    static QList<Row> whatsNewRows();
    // Capsule i of a row's waveform.
    static double barHeight(const Row& row, int i) { return waveHeights[(i + 3 * row.id) % 7]; }

    explicit SegmentListArt(QList<Row> rows, QWidget* parent = nullptr);
    const QList<Row>& rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Row> rows_;
};

} // namespace vt
