#pragma once

#include <QLabel>
#include <QString>

namespace vt {

// The small grey help text that stands right under the control it explains.
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr);
// A label for outside or user text: plain text, never rich text.
QLabel* makePlainLabel(const QString& text, QWidget* parent = nullptr);

} // namespace vt
