#pragma once

#include <QString>

namespace vt {

// How the user rewinds from the status item on this desktop: by pressing it and dragging
// away from the panel (where the item hears the pointer's press and motion), or by a click
// on it that starts the rewind, the pointer moving away from the panel and a second click
// that ends it (where the panel reports only clicks). The texts that teach the rewind
// name the gesture that works (the one of now is the program's state, `AppState`), and
// whether it runs upwards (from a panel at the bottom of the screen) instead of downwards.
enum class RewindGesture { drag, click };

struct RewindGestures {
    // One sentence for the always-on mode's description.
    static QString modeDescription(RewindGesture gesture, bool upwards = false);
    // The practice page's instruction and the line under it.
    static QString practiceTitle(RewindGesture gesture, bool upwards = false);
    static QString practiceSubtitle(RewindGesture gesture, bool upwards = false);
    // The HUD's subtitle while a rewind is under way: what ends it.
    static QString finishHint(RewindGesture gesture);
    static QString finishHintCapped(RewindGesture gesture);
};

} // namespace vt
