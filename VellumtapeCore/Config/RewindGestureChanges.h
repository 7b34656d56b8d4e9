#pragma once

#include "Config/RewindGesture.h"

#include <QObject>

namespace vt {

// Tells the texts that teach the rewind, on the main thread, that the item's gesture
// changed (the item went to another host: a tray, GNOME's top bar, standing alone), so a
// window left open says what works now.
class RewindGestureChanges : public QObject {
    Q_OBJECT
public:
    static RewindGestureChanges& shared();

signals:
    void changed(vt::RewindGesture gesture);
};

} // namespace vt
