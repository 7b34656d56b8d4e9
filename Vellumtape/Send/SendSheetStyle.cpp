/*
 * Factory functions for the labels and button rows that several dialogs build on, plus one that
 * fits a dialog's height to its content. Widgets get the passed parent as owner, and font sizes
 * are set relative to the label's own font. Nothing is stored here.
 */
#include "Vellumtape/Send/SendSheetStyle.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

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

QLabel* SendSheetStyle::caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() - 1.5);
    label->setFont(f);
    SecondaryText::apply(label);
    return label;
}

QLabel* SendSheetStyle::body(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Needs the sheet's width to be final, because the wrapped lines are counted at that width. Does
// nothing for a sheet without a layout.
void SendSheetStyle::fitToContent(QWidget* sheet) {
    QLayout* layout = sheet->layout();
    if (!layout) return;
    // Applies pending layout changes first, so that a text set just before is measured and not the
    // old one.
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                   : layout->totalSizeHint().height();
    // Replacing the minimum before the resize also lets the sheet get shorter again: the old,
    // larger minimum would stop it.
    sheet->setMinimumHeight(height);
    sheet->resize(sheet->width(), height);
}

// The returned button has no action yet: the caller connects it, as the cancel button alone is
// wired here.
QPushButton* SendSheetStyle::addCancelAndSave(QDialog* sheet, QBoxLayout* row, bool adding) {
    auto* cancel = new QPushButton(QStringLiteral("취소"), sheet);
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    row->addWidget(cancel);
    auto* save = new QPushButton(adding ? QStringLiteral("추가") : QStringLiteral("저장"), sheet);
    save->setDefault(true);
    row->addWidget(save);
    return save;
}

void SendSheetStyle::addCloseRow(QDialog* sheet, QBoxLayout* column) {
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* close = new QPushButton(QStringLiteral("닫기"), sheet);
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    bottom->addWidget(close);
    column->addLayout(bottom);
}

} // namespace vt
