#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Prepare/StripGeometry.h"

#include <QList>
#include <QObject>

#include <functional>
#include <limits>

namespace vt {

// The pieces of the range window's timeline that become the capture, and the strip's
// visible window over its bounds: the handles, the nudges, adding and removing, a
// meeting bar's click, and the history reaching further back. Everything stays within
// floor … cap; a handle or nudge keeps each piece between `minPiece` and `maxPiece`.
class PrepareSelection : public QObject {
    Q_OBJECT
public:
    enum class Handle { start, end };

    static constexpr double maxPiece = 10800;      // longest piece a handle or nudge makes, and longest capture
    static constexpr double minPiece = 10;         // shortest piece a handle or nudge makes
    static constexpr double growthInterval = 0.12; // seconds between two growths of the strip during a drag

    // Starts with the one piece `piece` over a strip of `bounds` that ends at `cap`.
    PrepareSelection(TimeRange piece, TimeRange bounds, double cap, QObject* parent = nullptr);

    // Monotonic seconds for the growth pacing of handle drags (tests set it).
    std::function<double()> clock;

    const QList<TimeRange>& selections() const { return selections_; }
    TimeRange selection() const; // hull, or [floor, cap] without pieces
    const StripGeometry& geometry() const { return geometry_; }
    double floor() const { return floor_; }
    double cap() const { return cap_; }

    void setVisible(TimeRange visible);
    void zoom(double factor, double around);
    void pan(double bySeconds);
    void scrollOverview(double x, double width);
    void dragHandle(Handle handle, double x, double width);
    void nudgeStart(double by);
    void nudgeLength(double by);
    void setStart(double t);
    void apply(TimeRange range, bool removing, const QList<TimeRange>& base);
    // The meeting's time, fitted into floor … cap, shown in the detail window; a meeting
    // wholly outside floor … cap changes nothing.
    void selectMeeting(TimeRange meeting);
    // Older history: the floor and the strip's lower bound go down to `newLower`.
    void extendBack(double newLower);

signals:
    void selectionsChanged();
    void geometryChanged();

private:
    using Pieces = QList<TimeRange>;

    void setSelections(Pieces pieces);
    void setGeometry(const StripGeometry& geometry);
    void replaceFirst(TimeRange range);
    void replaceLast(TimeRange range);
    void revealSelection();
    TimeRange firstPiece() const;
    TimeRange lastPiece() const;
    double movedStart(double lo, double hi, double wanted) const;
    double movedEnd(double lo, double hi, double wanted) const;

    const double cap_;
    double floor_;
    Pieces selections_;
    StripGeometry geometry_;
    double lastGrowth_ = -std::numeric_limits<double>::infinity(); // monotonic seconds
};

} // namespace vt
