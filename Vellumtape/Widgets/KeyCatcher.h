#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vt {

// Gives a window a space-bar shortcut without taking the keyboard focus: while the
// window gets a key press, the space bar calls `onSpace` instead of reaching the focused
// control — unless a text field or text view has the focus, which types a space as usual.
// Other windows and other keys are left alone; modifiers and auto-repeat do not matter.
class KeyCatcher : public QObject {
    Q_OBJECT
public:
    KeyCatcher(QWidget* window, std::function<void()> onSpace);
    ~KeyCatcher() override;

    // Every update of the owner hands the latest closure.
    void setOnSpace(std::function<void()> onSpace) { onSpace_ = std::move(onSpace); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> onSpace_;
};

} // namespace vt
