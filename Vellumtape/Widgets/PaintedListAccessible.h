#pragma once

#include <QAccessible>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vt {

// What assistive technology is told of a painted list (the timeline, the transcript list):
// the list has no child widget per row, so it describes its visible rows itself, each with
// its name, description and the buttons painted in it.
struct PaintedRow {
    struct Button {
        QString name;
        QRect rect; // viewport coordinates
        QAccessible::Role role = QAccessible::Button;
        bool checkable = false;
        bool checked = false;
        std::function<void()> press;
    };
    QString name;
    QString description;
    QRect rect; // viewport coordinates
    QAccessible::Role role = QAccessible::ListItem;
    bool selected = false;
    std::function<void()> press; // the row's own action (play from it, fold it …); may be empty
    QList<Button> buttons;
};

// Mixed into a painted list widget (a QAbstractScrollArea): its accessible interface then
// has one child per visible row and one grandchild per painted button, each pressable.
class PaintedList {
public:
    virtual ~PaintedList() = default;
    // The rows in view, top to bottom.
    virtual QList<PaintedRow> accessibleRows() const = 0;
    // The row the keyboard focus is on (an index into accessibleRows()), if any.
    virtual std::optional<qsizetype> accessibleFocusRow() const = 0;

    // Installs the factory that gives such widgets their interface (once per process).
    static void installAccessibility();
    // The keyboard focus moved within the list (or into it): the focused row is announced.
    static void focusMoved(QWidget* list);
    // The visible rows changed (scrolled, laid out anew).
    static void rowsChanged(QWidget* list);
};

} // namespace vt
