#pragma once

#include <QPointer>
#include <QWidget>

namespace vt {

class PrepareModel;

// A plain strip of the range window's span: where audio was recorded, the selected pieces
// and the playhead, over the strip's whole bounds. A click plays from the time under it.
// It stands in the window until the full timeline takes its place.
class SelectionStrip : public QWidget {
    Q_OBJECT
public:
    explicit SelectionStrip(PrepareModel* model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {688, 56}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<PrepareModel> model_;
};

} // namespace vt
