#pragma once

#include "VellumtapeCore/Prepare/FlowLayout.h"

#include <QWidget>

namespace vt {

// A widget whose child widgets wrap like words: each at its size hint, left to right,
// centred vertically in its row (the arithmetic is FlowLayout's).
class FlowBox : public QWidget {
    Q_OBJECT
public:
    explicit FlowBox(double spacing, QWidget* parent = nullptr);

    void addItem(QWidget* item);
    // Replaces the items; old ones not in the new list are deleted.
    void setItems(const QList<QWidget*>& items);
    const QList<QWidget*>& items() const { return items_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QSizeF> sizes() const;
    void relayout();
    FlowLayout flow_;
    QList<QWidget*> items_;
};

} // namespace vt
