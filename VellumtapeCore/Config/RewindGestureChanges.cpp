#include "Config/RewindGestureChanges.h"

namespace vt {

RewindGestureChanges& RewindGestureChanges::shared() {
    static RewindGestureChanges* changes = new RewindGestureChanges; // lives as long as the process
    return *changes;
}

} // namespace vt
