/*
 * Stands in for the session window: it builds a basic model from the setup, and on closing cancels
 * the work, removes the session folder and tells the owner. Only the first close has an effect.
 */
#include "tests/core/doubles/HeadlessSessionWindow.h"

#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "tests/support/BasicSessionModel.h"

namespace vt {

HeadlessSessionWindow::HeadlessSessionWindow(const SessionWindowSetup& setup)
    : model_(std::make_shared<BasicSessionModel>(setup.sessionDirectory, setup.audioPath, setup.captureStart,
                                                 setup.captureEnd)) {}

SessionWindowFactory HeadlessSessionWindow::factory() {
    return [](const SessionWindowSetup& setup) { return std::make_shared<HeadlessSessionWindow>(setup); };
}

std::shared_ptr<SessionJobModel> HeadlessSessionWindow::model() const { return model_; }

void HeadlessSessionWindow::close() {
    if (closed_) return;
    closed_ = true;
    // Cancelled before the folder goes, as the work may still use it.
    work_.cancel();
    // Only a folder inside the program's sessions folder is ever deleted.
    const QString folder = model_->sessionDirectory();
    if (PendingStore::isInside(QUrl::fromLocalFile(folder), AppPaths::sessions())) removeRecursively(folder);
    // Comes last because the owner may drop this window during the call.
    if (onClose_) onClose_(this);
}

} // namespace vt
