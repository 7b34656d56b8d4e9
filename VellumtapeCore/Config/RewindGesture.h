#pragma once

#include <QString>

namespace vt {

// How the user rewinds from the status item on this desktop: by pressing it and dragging
// away from the panel (where the item hears the pointer's press and motion), or by a click
// on it that starts the rewind, the pointer moving away from the panel and a second click
// that ends it (where the panel reports only clicks). The texts that teach the rewind
// name the gesture that works.
enum class RewindGesture { drag, click };

struct RewindGestures {
    // The gesture of the item on show now (drag until the item says otherwise).
    static RewindGesture current();
    // A change is told through RewindGestureChanges (on the main thread).
    static void setCurrent(RewindGesture gesture);

    // One sentence for the always-on mode's description.
    static QString modeDescription(RewindGesture gesture);
    // The practice page's instruction and the line under it.
    static QString practiceTitle(RewindGesture gesture);
    static QString practiceSubtitle(RewindGesture gesture);
    // The HUD's subtitle while a rewind is under way: what ends it.
    static QString finishHint(RewindGesture gesture);
    static QString finishHintCapped(RewindGesture gesture);
};

} // namespace vt
