/*
 * Wraps child widgets into rows: sizes() gathers their size hints, flow_ turns hints and a width
 * into positions, and relayout() applies these as geometries. The size queries of Qt's layouts go
 * through the same hints and flow_, so reported heights and placed rows rest on the same data.
 */
#include "Vellumtape/Prepare/FlowBox.h"

#include <cmath>

namespace vt {

FlowBox::FlowBox(double spacing, QWidget* parent) : QWidget(parent) {
    flow_.spacing = spacing;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FlowBox::addItem(QWidget* item) {
    item->setParent(this);
    items_.append(item);
    item->show();
    relayout();
    updateGeometry();
}

void FlowBox::setItems(const QList<QWidget*>& items) {
    for (QWidget* w : std::as_const(items_))
        if (!items.contains(w)) {
            // deleteLater() lets an item whose own signal led here finish its handler; hidden, it
            // does not show in the meantime.
            w->hide();
            w->deleteLater();
        }
    items_ = items;
    for (QWidget* w : items_) {
        w->setParent(this);
        w->show();
    }
    relayout();
    updateGeometry();
}

QList<QSizeF> FlowBox::sizes() const {
    QList<QSizeF> out;
    for (QWidget* w : items_) out.append(QSizeF(w->sizeHint()));
    return out;
}

int FlowBox::heightForWidth(int width) const { return int(std::ceil(flow_.sizeThatFits(sizes(), width).height())); }

QSize FlowBox::sizeHint() const {
    const QSizeF s = flow_.sizeThatFits(sizes());
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

QSize FlowBox::minimumSizeHint() const { return {0, heightForWidth(std::max(1, width()))}; }

void FlowBox::resizeEvent(QResizeEvent*) { relayout(); }

void FlowBox::relayout() {
    const QList<QSizeF> s = sizes();
    for (const FlowLayout::Placement& p : flow_.place(s, width())) {
        QWidget* w = items_[p.index];
        // The draft field takes the rest of its row, as a text field offered the width does.
        int itemWidth = int(s[p.index].width());
        // With a width of 300, an expanding item at x 120 with a hint of 80 gets max(80, 180) =
        // 180.
        if (w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) itemWidth = std::max(itemWidth, width() - int(p.x));
        w->setGeometry(int(p.x), int(p.y), itemWidth, int(s[p.index].height()));
    }
}

} // namespace vt
