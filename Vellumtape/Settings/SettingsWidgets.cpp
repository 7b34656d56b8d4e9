#include "Vellumtape/Settings/SettingsWidgets.h"

#include "Vellumtape/Widgets/SecondaryText.h"

namespace vt {

QLabel* makePlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* makeCaption(const QString& text, QWidget* parent) {
    QLabel* label = makePlainLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    SecondaryText::apply(label);
    return label;
}

} // namespace vt
