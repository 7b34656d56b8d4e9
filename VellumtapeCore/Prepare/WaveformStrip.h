#pragma once

#include "VellumtapeCore/Audio/LevelTrack.h"
#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Prepare/ChannelSelection.h"
#include "VellumtapeCore/Prepare/StripGeometry.h"

#include <QList>
#include <QString>

#include <optional>

namespace vt {

// The geometry and input rules of the waveform strip shown for picked files: the heights of
// its parts, where ticks fall, which handle a press grabs, how the wheel pans and zooms and
// how its scroll bar maps to the visible window. Widget-free.
struct WaveformStrip {
    static constexpr double overviewHeight = 10;
    static constexpr double laneHeight = 44;
    static constexpr double laneSpacing = 2;
    static constexpr double tickBand = 14;
    static constexpr double scrollBarHeight = 15;
    static constexpr double spacing = 6;
    static constexpr double handleReach = 12;   // pt from a handle that a press grabs it
    static constexpr double seekSlop = 3;       // pt a click may move and still play
    static constexpr double handleWidth = 6;
    static constexpr double handleHeight = 22;
    static constexpr double zoomBase = 1.005;   // one unit of vertical scroll zooms by this
    static constexpr double pinchUnits = -120;  // units of scroll per unit of magnification
    static constexpr double minThumb = 24;
    static constexpr double trackHeight = 8;

    static double detailHeight(qsizetype lanes);
    static double totalHeight(qsizetype lanes);
    // Tick times over the visible window: the first step of 10 s … 1 h giving at most 11.
    static double tickStep(double span);
    static QList<double> tickTimes(TimeRange visible);

    enum class Target { start, end, seek };
    // What a drag beginning at x grabs, with the selection's edges at sx and ex.
    static Target dragTarget(double startX, double sx, double ex);

    // Wheel: |dy| ≥ |dx| zooms (ties included), otherwise pans; nothing for zero amounts.
    enum class WheelAction { none, pan, zoom };
    static WheelAction wheelAction(double dx, double dy);
    static double zoomFactor(double amount);
    static double zoomAnchor(const StripGeometry& g, double x, double width);
    static double panSeconds(const StripGeometry& g, double dx, double width);

    // The scroll bar's thumb on a bar `width` wide, and the window's lower bound a press at
    // `x` asks for (none when the thumb fills the bar).
    struct Thumb {
        double x = 0;
        double width = 0;
    };
    static Thumb thumb(TimeRange bounds, TimeRange visible, double width);
    static std::optional<double> scrollLower(TimeRange bounds, TimeRange visible, double width, double x);

    // The overview's levels: the lanes' tracks combined by maximum, index by index.
    static LevelTrack combined(const QList<LevelTrack>& tracks);
    static bool laneOn(const QString& id, const ChannelSelection& channels);
};

} // namespace vt
