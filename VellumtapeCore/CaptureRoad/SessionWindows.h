#pragma once

#include "VellumtapeCore/CaptureRoad/SessionWindowHandle.h"
#include "VellumtapeCore/Stores/PendingSession.h"
#include "VellumtapeCore/Stores/PendingStore.h"

#include <QList>
#include <QObject>

#include <memory>

namespace vt {

class CaptureRegistry;

// The open session windows of the captures. Closing one discards its capture: a record
// that no job still needs goes at once.
class SessionWindows : public QObject {
    Q_OBJECT
public:
    SessionWindows(SessionWindowFactory factory, PendingStore store, std::shared_ptr<CaptureRegistry> registry,
                   QObject* parent = nullptr);

    // Opens and presents the window of a capture, its model showing `notes` and `phase`.
    std::shared_ptr<SessionWindowHandle> open(const PendingSession& pending, const CaptureNotes& notes,
                                              const SessionJobPhase& phase);
    const QList<std::shared_ptr<SessionWindowHandle>>& windows() const { return windows_; }
    bool isEmpty() const { return windows_.isEmpty(); }

signals:
    // A window opened or closed.
    void changed();

private:
    void closed(const QString& id, SessionWindowHandle* window);

    SessionWindowFactory factory_;
    PendingStore store_;
    std::shared_ptr<CaptureRegistry> registry_;
    QList<std::shared_ptr<SessionWindowHandle>> windows_;
};

} // namespace vt
