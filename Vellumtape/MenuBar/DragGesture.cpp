#include "MenuBar/DragGesture.h"

#include "MenuBar/StatusItemRules.h"

namespace vt {

bool DragGesture::press(double y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool upwards) {
    tracking_ = false;
    dragging_ = false;
    lastDy_ = 0;
    if (button == Qt::RightButton) {
        if (onClick) onClick();
        state_ = State::ended;
        return false;
    }
    if (button != Qt::LeftButton) return false;
    // The modifier that moves items on the original platform's menu bar ("command")
    // is the Super key here, Control the one that asks for the context menu.
    if (modifiers & Qt::MetaModifier) {
        state_ = State::failed;
        return false;
    }
    if (modifiers & Qt::ControlModifier) {
        if (onClick) onClick();
        state_ = State::ended;
        return false;
    }
    state_ = State::began;
    tracking_ = true;
    upwards_ = upwards;
    pressY_ = y;
    if (onPressBegan) onPressBegan();
    return true;
}

void DragGesture::move(double y) {
    if (!tracking_) return;
    const double dy = dyFor(y);
    lastDy_ = dy;
    if (!dragging_ && dy > StatusItemRules::dragThreshold) dragging_ = true;
    if (dragging_) {
        state_ = State::changed;
        if (onDragChanged) onDragChanged(dy);
    }
}

void DragGesture::release(double y) {
    if (!tracking_) return;
    tracking_ = false;
    lastDy_ = dyFor(y);
    if (onDragEnded) onDragEnded(lastDy_);
    state_ = State::ended;
    if (!dragging_ && onClick) onClick();
}

} // namespace vt
