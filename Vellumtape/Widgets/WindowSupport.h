#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

class QMessageBox;
class QPoint;
class QRect;
class QSize;
class QWidget;

namespace vt {

// Moves a window (by its frame) to the middle of the primary screen's free area.
void centreOnScreen(QWidget* window);

// The size a window may take so that its frame (with the title bar the window manager adds)
// fits the free area `available`: `wanted`, made smaller where it does not fit.
QSize sizeFitting(const QSize& wanted, const QRect& available, const QSize& frameExtra);
// Makes a window no larger than its screen's free area and moves its frame inside it, for
// a window about to open or whose stored size was just restored.
void fitOnScreen(QWidget* window);

// Where a window of a kind that opens many times (session windows) goes so as not to lie
// exactly over an open one of its kind: `wanted`, stepped down and to the right past them,
// its frame always wholly inside its screen's free area.
QPoint cascadedPosition(const QWidget* window, QPoint wanted);
// The same over plain values: the top-left of a frame of `frame` size near `wanted`, moved
// inside `available`, then stepped by `step` down and to the right while it lies on one of
// `taken`; a step that would leave the free area starts again at its top (one step further
// right each time round).
QPoint cascadeInside(QPoint wanted, const QSize& frame, const QRect& available, const QList<QPoint>& taken);

// A combo box or spin box inside a scrolling page changes its value on the wheel only once
// it has the focus; otherwise the wheel scrolls the page under it.
void takeWheelOnlyWhenFocused(QWidget* control);

// A tooltip that shows `text` as written: Qt reads a tooltip that looks like markup as
// rich text, and names, titles, addresses and server replies are outside text.
QString plainToolTip(const QString& text);

// An alert's second text shown as written: Qt would read markup in it (and open its links),
// and error descriptions carry server replies. The box is sized to its texts (fitToText).
void setPlainInformativeText(QMessageBox& box, const QString& text);

// Asks `question` (also the box's title) with a plain `explanation` under it, a button
// `agree` and "취소"; true when the user pressed `agree`.
bool askToConfirm(QWidget* parent, const QString& question, const QString& explanation, const QString& agree);

// How wide the texts of a message box run, in pixels, from the widths their texts take on
// one line: at least `minimum`; wide enough for the window title to show whole in a
// title bar (with the window manager's icon and buttons beside it), for the main text's
// longest line, and for the second text to fit in three lines (with a fifth to spare, as
// lines break between words); at most
// `maximum`, or 60 % of the screen on a narrow one.
struct MessageTextWidth {
    static constexpr int minimum = 320;
    static constexpr int maximum = 560;
    static constexpr int titleBarExtra = 150;
    static constexpr int informativeLines = 3;
    static int of(int titleWidth, int textWidth, int informativeWidth, int screenWidth);
};
// Sizes a message box to its texts (MessageTextWidth) each time it is shown, so that its
// title is not cut short and its second text does not run down a narrow column.
void fitToText(QMessageBox& box);

} // namespace vt
