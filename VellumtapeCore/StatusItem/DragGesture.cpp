#include "VellumtapeCore/StatusItem/DragGesture.h"

#include "VellumtapeCore/StatusItem/StatusItemRules.h"

#include <QMetaMethod>

namespace vt {

void DragGesture::askForMenu() {
    if (isSignalConnected(QMetaMethod::fromSignal(&DragGesture::menuClicked))) emit menuClicked();
    else emit clicked();
}

bool DragGesture::press(double y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool upwards) {
    if (clickStarted_ && tracking_) {
        // A click on the item itself while its rewind runs takes the rewind back.
        cancel();
        return false;
    }
    clickStarted_ = false;
    tracking_ = false;
    dragging_ = false;
    lastDy_ = 0;
    if (button == Qt::RightButton) {
        askForMenu();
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
        askForMenu();
        state_ = State::ended;
        return false;
    }
    state_ = State::began;
    tracking_ = true;
    upwards_ = upwards;
    pressY_ = y;
    emit pressBegan();
    return true;
}

void DragGesture::move(double y) {
    if (!tracking_) return;
    const double dy = dyFor(y);
    lastDy_ = dy;
    if (!dragging_ && dy > StatusItemRules::dragThreshold) dragging_ = true;
    if (dragging_) {
        state_ = State::changed;
        emit dragChanged(dy);
    }
}

void DragGesture::release(double y) {
    if (!tracking_ || clickStarted_) return;
    tracking_ = false;
    lastDy_ = dyFor(y);
    emit dragEnded(lastDy_);
    state_ = State::ended;
    if (!dragging_) emit clicked();
}

} // namespace vt

namespace vt {

bool DragGesture::beginFromClick(double y, bool upwards) {
    if (tracking_) return false;
    state_ = State::began;
    tracking_ = true;
    clickStarted_ = true;
    dragging_ = false;
    upwards_ = upwards;
    pressY_ = y;
    lastDy_ = 0;
    emit pressBegan();
    return true;
}

bool DragGesture::click(double y) {
    if (!tracking_ || !clickStarted_) return false;
    tracking_ = false;
    clickStarted_ = false;
    // Clicked back near the panel, the rewind ends with nothing, as a drag released there.
    lastDy_ = dyFor(y);
    emit dragEnded(lastDy_);
    state_ = State::ended;
    return true;
}

void DragGesture::cancel() {
    if (!tracking_) return;
    tracking_ = false;
    clickStarted_ = false;
    lastDy_ = 0;
    emit dragEnded(0);
    state_ = State::ended;
}

} // namespace vt
