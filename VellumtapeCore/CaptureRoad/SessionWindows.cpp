#include "VellumtapeCore/CaptureRoad/SessionWindows.h"

#include "VellumtapeCore/CaptureFlow/CaptureRegistry.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QTimer>

namespace vt {

SessionWindows::SessionWindows(SessionWindowFactory factory, PendingStore store, std::shared_ptr<CaptureRegistry> registry,
                               QObject* parent)
    : QObject(parent), factory_(std::move(factory)), store_(std::move(store)), registry_(std::move(registry)) {}

std::shared_ptr<SessionWindowHandle> SessionWindows::open(const PendingSession& pending, const CaptureNotes& notes,
                                                          const SessionJobPhase& phase) {
    SessionWindowSetup setup{pending.sessionDirectory.toLocalFile(), pending.audioURL.toLocalFile(), pending.captureStart,
                             pending.captureEnd};
    const auto window = factory_(setup);
    const auto model = window->model();
    model->setNotes(notes);
    model->setPhase(phase);
    const QString id = pending.id;
    window->setOnClose([this, alive = LifetimeGuard(this), id](SessionWindowHandle* handle) {
        if (alive) closed(id, handle);
    });
    windows_.append(window);
    registry_->windowOpened(id);
    emit changed();
    window->present();
    return window;
}

void SessionWindows::closed(const QString& id, SessionWindowHandle* window) {
    // The user discarded the capture: a record that no job still needs goes too, at once
    // (a run still making the audio stops, and must not leave it for the next start).
    registry_->windowClosed(id);
    if (!registry_->keepsRecordAfterClose(id)) store_.remove(id);
    for (int i = 0; i < windows_.size(); ++i) {
        if (windows_[i].get() != window) continue;
        // The window is still inside its own close: let it go once the event loop turns.
        std::shared_ptr<SessionWindowHandle> keep = windows_.takeAt(i);
        QTimer::singleShot(0, this, [keep] {});
        break;
    }
    emit changed();
}

} // namespace vt
