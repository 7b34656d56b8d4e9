#pragma once

#include <QObject>

namespace vt {

// Turns a press on the status item into a click or a drag away from the panel: downwards
// from a panel at the top, upwards from one at the bottom. Only movement away from the
// panel counts (y grows downwards: dy = max(0, pointer.y − press.y), or press.y − pointer.y
// for an upward drag); once dy has exceeded 6 points the press is a drag to the end, even
// when the pointer comes back.
//
// Where the panel reports only clicks, a click starts the same rewind instead: the
// pointer's motion away from the panel counts from where the click began it, and the next
// click ends it as a release would (nearer than the threshold it ends with nothing).
class DragGesture : public QObject {
    Q_OBJECT
public:
    enum class State { possible, began, changed, ended, failed };

    using QObject::QObject;

    // Returns whether the press is being tracked (movement and release will follow).
    bool press(double y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool upwards = false);
    void move(double y);
    void release(double y);

    // Starts a rewind at y that a later click ends (or cancel()); false while a press or
    // another rewind is being tracked.
    bool beginFromClick(double y, bool upwards = false);
    // The click that ends a rewind begun by a click; false when none runs.
    bool click(double y);
    // Ends whatever is tracked with nothing asked for (dy 0).
    void cancel();

    State state() const { return state_; }
    bool isTracking() const { return tracking_; }
    bool isDrag() const { return dragging_; }
    bool isUpwards() const { return upwards_; }
    // A rewind begun by a click runs (the pointer is followed until the next click).
    bool isClickStarted() const { return tracking_ && clickStarted_; }

signals:
    void clicked();
    // A right click or a Control click, which asks for the menu (clicked when nothing
    // listens to it).
    void menuClicked();
    void pressBegan();
    void dragChanged(double dy);
    void dragEnded(double dy);

private:
    void askForMenu();

    double dyFor(double y) const {
        const double d = upwards_ ? pressY_ - y : y - pressY_;
        return d > 0 ? d : 0;
    }

    State state_ = State::possible;
    bool tracking_ = false;
    bool dragging_ = false;
    bool upwards_ = false;
    bool clickStarted_ = false;
    double pressY_ = 0;
    double lastDy_ = 0;
};

} // namespace vt
