/*
 * Presents a PaintedList widget to assistive technology as a tree of list, rows and buttons. The
 * factory wraps the widget in a ListInterface, which makes row interfaces on demand, and those
 * make the button interfaces. Rows and buttons store the widget and their indexes, not the row
 * data: their answers come from a fresh accessibleRows() call, so they follow scrolling and
 * relayout while the interface objects stay the same. installAccessibility() has to run before Qt
 * first looks up a list's interface, because Qt caches the interface it finds for an object.
 */
#include "Vellumtape/Widgets/PaintedListAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace vt {

namespace {

PaintedList* paintedList(QWidget* w) { return dynamic_cast<PaintedList*>(w); }

// A null widget, or one that is no PaintedList, gives an empty list, so callers see no rows.
QList<PaintedRow> rowsOf(QWidget* w) {
    PaintedList* list = paintedList(w);
    return list ? list->accessibleRows() : QList<PaintedRow>();
}

QRect toGlobal(QWidget* list, const QRect& r) {
    QWidget* viewport = list;
    // A scroll area's viewport is inset by its frame and margins; mapping from the area itself
    // would shift the rects by that inset.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(list)) viewport = area->viewport();
    return QRect(viewport->mapToGlobal(r.topLeft()), r.size());
}

QWindow* windowOf(QWidget* list) {
    if (!list) return nullptr;
    QWidget* top = list->window();
    // The handle is null until the top-level widget has a native window.
    return top ? top->windowHandle() : nullptr;
}

// The interfaces of an element's children, made on first use and registered with the
// accessibility cache (which owns them) until the element goes.
class ChildInterfaces {
public:
    ~ChildInterfaces() {
        // Deleting by id destroys the interface as well, so a row that goes takes its buttons with
        // it through its own ChildInterfaces.
        for (const QAccessible::Id id : std::as_const(ids_)) QAccessible::deleteAccessibleInterface(id);
    }
    QAccessibleInterface* get(int index, const std::function<QAccessibleInterface*()>& make) {
        auto it = ids_.find(index);
        // `make` runs once per index. Registering hands the new interface to the cache, so only
        // its id is kept, and later calls return the same pointer, which indexOf() relies on when
        // it compares.
        if (it == ids_.end()) it = ids_.insert(index, QAccessible::registerAccessibleInterface(make()));
        return QAccessible::accessibleInterface(*it);
    }
    int indexOf(const QAccessibleInterface* child) const {
        for (auto it = ids_.cbegin(); it != ids_.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }

private:
    QHash<int, QAccessible::Id> ids_;
};

// Shared by rows and buttons: a pressable element drawn inside the list.
class PaintedElement : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit PaintedElement(QWidget* list) : list_(list) {}

    // No QObject stands behind a painted element, so parent and window have to come from the
    // interface itself.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(list_); }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast must come before the conversion to void*: with two base classes the action part
        // has an address of its own, and a plain `this` would be read as the wrong type.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    // Becomes null when the widget is destroyed; rows and buttons then report themselves invalid
    // instead of reaching a dead widget.
    QPointer<QWidget> list_;
};

class ButtonInterface : public PaintedElement {
public:
    ButtonInterface(QWidget* list, qsizetype row, qsizetype index) : PaintedElement(list), row_(row), index_(index) {}

    std::optional<PaintedRow::Button> button() const {
        if (!list_) return std::nullopt;
        const QList<PaintedRow> rows = rowsOf(list_);
        // The row is checked first, since rows[row_] may not exist: for row 4 with three rows now
        // in view, the second test is never evaluated.
        if (row_ >= rows.size() || index_ >= rows[row_].buttons.size()) return std::nullopt;
        return rows[row_].buttons[index_];
    }
    bool isValid() const override { return button().has_value(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        // Asking the list for its child returns the row interface already cached there, not a
        // second one for the same row; it is null once the row index is out of range.
        QAccessibleInterface* list = list_ ? QAccessible::queryAccessibleInterface(list_) : nullptr;
        return list ? list->child(int(row_)) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto b = button();
        return b && t == QAccessible::Name ? b->name : QString();
    }
    QRect rect() const override {
        const auto b = button();
        return b ? toGlobal(list_, b->rect) : QRect();
    }
    QAccessible::Role role() const override {
        const auto b = button();
        return b ? b->role : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto b = button();
        if (!b) {
            s.invalid = true;
            return s;
        }
        s.checkable = b->checkable;
        s.checked = b->checked;
        return s;
    }
    QStringList actionNames() const override {
        const auto b = button();
        if (!b || !b->press) return {};
        return {b->checkable ? toggleAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        const auto b = button();
        // Only the name offered now is accepted: a checkable button answers to the toggle action
        // and ignores the press action. `b` is a copy, so the callback stays alive even if it
        // makes the list rebuild its rows.
        if (b && b->press && actionNames().contains(name)) b->press();
    }

private:
    qsizetype row_;
    qsizetype index_;
};

class RowInterface : public PaintedElement {
public:
    RowInterface(QWidget* list, qsizetype index) : PaintedElement(list), index_(index) {}

    std::optional<PaintedRow> row() const {
        if (!list_) return std::nullopt;
        const QList<PaintedRow> rows = rowsOf(list_);
        if (index_ >= rows.size()) return std::nullopt;
        return rows[index_];
    }
    bool isValid() const override { return row().has_value(); }
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto r = row();
        if (!r) return nullptr;
        // The first button containing the point wins; a point on the row but outside its buttons
        // gives null, meaning the row itself.
        for (qsizetype i = 0; i < r->buttons.size(); ++i)
            if (toGlobal(list_, r->buttons[i].rect).contains(x, y)) return child(int(i));
        return nullptr;
    }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_) : nullptr;
    }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= childCount()) return nullptr;
        return buttons_.get(i, [&] { return new ButtonInterface(list_, index_, i); });
    }
    int childCount() const override {
        const auto r = row();
        return r ? int(r->buttons.size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int i = buttons_.indexOf(child);
        // Interfaces stay cached when a row loses buttons. If three were made and two remain, the
        // third is found at index 2, which is not below 2, so it counts as no child; -1 for an
        // unknown one passes through.
        return i < childCount() ? i : -1;
    }
    QString text(QAccessible::Text t) const override {
        const auto r = row();
        if (!r) return {};
        if (t == QAccessible::Name) return r->name;
        if (t == QAccessible::Description) return r->description;
        return {};
    }
    QRect rect() const override {
        const auto r = row();
        return r ? toGlobal(list_, r->rect) : QRect();
    }
    QAccessible::Role role() const override {
        const auto r = row();
        return r ? r->role : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto r = row();
        if (!r) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = r->selected;
        s.focusable = true;
        PaintedList* list = paintedList(list_);
        // An empty focus row compares unequal to every index, so no row is focused then, nor while
        // the widget lacks keyboard focus.
        s.focused = list && list_->hasFocus() && list->accessibleFocusRow() == index_;
        return s;
    }
    QStringList actionNames() const override {
        const auto r = row();
        return r && r->press ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& name) override {
        const auto r = row();
        if (r && r->press && name == pressAction()) r->press();
    }

private:
    qsizetype index_;
    // Mutable because the const child() fills it on first use.
    mutable ChildInterfaces buttons_;
};

// Name, state and geometry of the list itself come from QAccessibleWidget; the overrides put the
// painted rows in place of its child widgets.
class ListInterface : public QAccessibleWidget {
public:
    explicit ListInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::List) {}

    int childCount() const override { return int(rowsOf(widget()).size()); }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= childCount()) return nullptr;
        return rows_.get(i, [&] { return new RowInterface(widget(), i); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int i = rows_.indexOf(child);
        return i < childCount() ? i : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QList<PaintedRow> rows = rowsOf(widget());
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (toGlobal(widget(), rows[i].rect).contains(x, y)) return child(int(i));
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        PaintedList* list = paintedList(widget());
        if (!list || !widget()->hasFocus()) return nullptr;
        const auto row = list->accessibleFocusRow();
        // child() checks the range again, so a focus row past the visible ones gives null.
        return row ? child(int(*row)) : nullptr;
    }

private:
    mutable ChildInterfaces rows_;
};

QAccessibleInterface* paintedListFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Null for other widgets lets Qt go on to the remaining factories.
    return widget && paintedList(widget) ? new ListInterface(widget) : nullptr;
}

} // namespace

void PaintedList::installAccessibility() {
    // The static initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(paintedListFactory);
        return true;
    }();
    (void)installed;
}

void PaintedList::focusMoved(QWidget* list) {
    if (!QAccessible::isActive() || !list || !list->hasFocus()) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    if (!iface) return;
    // The focus row is read from the list here, so the list must have updated it before calling
    // focusMoved(). With no focused row, the event goes to the list itself.
    QAccessibleInterface* row = iface->focusChild();
    QAccessibleEvent event(row ? row : iface, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void PaintedList::rowsChanged(QWidget* list) {
    if (!QAccessible::isActive() || !list) return;
    // The cached row interfaces are kept; they already answer for whatever rows now hold their
    // indexes.
    QAccessibleEvent event(list, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

} // namespace vt
