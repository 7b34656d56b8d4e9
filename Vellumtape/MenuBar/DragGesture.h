#pragma once

#include <Qt>

#include <functional>

namespace vt {

// Turns a press on the status item into a click or a downward drag. Only downward
// movement counts (y grows downwards: dy = max(0, pointer.y − press.y)); once dy has
// exceeded 6 points the press is a drag to the end, even when the pointer comes back.
class DragGesture {
public:
    enum class State { possible, began, changed, ended, failed };

    std::function<void()> onClick;
    std::function<void()> onPressBegan;
    std::function<void(double dy)> onDragChanged;
    std::function<void(double dy)> onDragEnded;

    // Returns whether the press is being tracked (movement and release will follow).
    bool press(double y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void move(double y);
    void release(double y);

    State state() const { return state_; }
    bool isTracking() const { return tracking_; }
    bool isDrag() const { return dragging_; }

private:
    double dyFor(double y) const { return y > pressY_ ? y - pressY_ : 0; }

    State state_ = State::possible;
    bool tracking_ = false;
    bool dragging_ = false;
    double pressY_ = 0;
    double lastDy_ = 0;
};

} // namespace vt
