#include "Send/SendSheetStyle.h"

#include <QLabel>
#include <QLayout>

namespace vt {

QLabel* SendSheetStyle::headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 1);
    label->setFont(f);
    return label;
}

QLabel* SendSheetStyle::caption(const QString& text, QWidget* parent, bool tertiary) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() - 1.5);
    label->setFont(f);
    QPalette pal = label->palette();
    QColor c = pal.color(QPalette::WindowText);
    c.setAlphaF(tertiary ? 0.3f : 0.55f);
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
    return label;
}

QLabel* SendSheetStyle::body(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

void SendSheetStyle::fitToContent(QWidget* sheet) {
    QLayout* layout = sheet->layout();
    if (!layout) return;
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                   : layout->totalSizeHint().height();
    sheet->setMinimumHeight(height);
    sheet->resize(sheet->width(), height);
}

} // namespace vt
