#pragma once

#include <QString>

class QWidget;

namespace vt {

// The error alert of a capture: "vellumtape 오류" with the error's text, and the buttons
// "닫기" and "오류 복사하고 닫기" (which puts the text on the clipboard).
struct ErrorAlert {
    static void show(QWidget* parent, const QString& description);
};

} // namespace vt
