#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vt {

// Gives a window a space-bar shortcut without taking the keyboard focus: while the
// window gets a key press, the space bar emits `spacePressed` instead of reaching the focused
// control — unless a text field or text view has the focus, which types a space as usual.
// Other windows and other keys are left alone; modifiers and auto-repeat do not matter.
class KeyCatcher : public QObject {
    Q_OBJECT
public:
    explicit KeyCatcher(QWidget* window);
    ~KeyCatcher() override;

signals:
    void spacePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
};

} // namespace vt
