#pragma once

#include "VellumtapeCore/Calendar/MeetingEvent.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vt {

// The popover of an event pill: title, time line, place, attendees and the two links.
class EventDetail : public QFrame {
    Q_OBJECT
public:
    explicit EventDetail(const MeetingEvent& event, QWidget* parent = nullptr);
};

// A calendar event on the timeline: a small capsule in the event's colour with its title.
// A click tells `selected`; resting the pointer on it for 300 ms opens its detail right
// below it. The detail stays while the pointer is on the pill or on the detail itself (so
// its links can be clicked), and closes when the pointer has left both, on Escape and on a
// click anywhere else.
class EventPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int hoverDelayMs = 300;

    EventPill(MeetingEvent event, bool isPrimary, QWidget* parent = nullptr);

    // The event's colour, or the accent colour when it has none that reads.
    static QColor color(const MeetingEvent& event, const QPalette& palette);
    EventDetail* detail() const { return detail_; }
    QSize sizeHint() const override;

signals:
    void selected();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showDetail();
    void hideDetail();
    // After the pointer left the pill or the detail: closes the detail unless the pointer
    // is now on the other one.
    void closeUnlessHovered();

    MeetingEvent event_;
    bool isPrimary_;
    QTimer pendingShow_;
    QPointer<EventDetail> detail_;
};

} // namespace vt
