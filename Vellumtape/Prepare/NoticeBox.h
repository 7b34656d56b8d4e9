#pragma once

#include "VellumtapeCore/Support/Notice.h"

#include <QString>

class QMessageBox;
class QWidget;

namespace vt {

// A short notice of what the program just did and where the result is: an information box
// with one "확인" button that blocks nothing and outlives the window it came from (over
// which it opens and stays in front while that window is there).
//
// `inFront`: a notice of a start, which windows opened later at the same start must not
// cover; it stays above the other windows until the user closes it, and a window of the
// program that opens meanwhile leaves it the keyboard (Return and Escape close it). The same
// notice told again while it is up is not shown a second time.
struct NoticeBox {
    static QMessageBox* show(QWidget* near, const QString& title, const QString& text, bool inFront = false);
    // A notice of a start, in front (a NoticeTeller for the core's notices).
    static void showInFront(const Notice& notice);
};

} // namespace vt
