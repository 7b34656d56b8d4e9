#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vt {

// The text styles the send sheets share: plain text always.
struct SendSheetStyle {
    static QLabel* headline(const QString& text, QWidget* parent);
    // Caption size in the secondary colour (tertiary: fainter); wraps.
    static QLabel* caption(const QString& text, QWidget* parent, bool tertiary = false);
    static QLabel* body(const QString& text, QWidget* parent);
    // Makes a sheet of fixed width at least as tall as its content at that width, wrapped
    // texts included, and that tall.
    static void fitToContent(QWidget* sheet);
};

} // namespace vt
