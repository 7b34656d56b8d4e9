/*
 * Builds the range window's player, model and controller from one request and passes the handle's
 * calls on to the controller. The controller is held through a `QPointer`, so those calls do
 * nothing once it has been destroyed.
 */
#include "Vellumtape/CaptureFlow/PrepareWindowAdapter.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "Vellumtape/Prepare/PrepareWindowController.h"

#include <QWidget>

namespace vt {

PrepareWindowAdapter::PrepareWindowAdapter(PrepareRequest request, const Services& services) {
    // The composer takes its own share of `request.services` here, before the model's constructor
    // below moves the original away.
    auto* player = new PreviewPlayer(
        [shared = request.services](TimeRange range, QStringList streams) { return shared->compose(range, std::move(streams)); },
        services.output);
    auto* model = new PrepareModel(request.source, request.bounds, request.earliestArchived, request.isSample,
                                   request.forcePreview, std::move(request.services), *services.preferences, player);
    if (services.directory) model->attachDirectory(*services.directory);
    controller_ = new PrepareWindowController(model);
    // Parented to the controller, the model is destroyed along with it. It starts last, with the
    // directory already attached.
    model->setParent(controller_);
    model->start();
}

PrepareWindowAdapter::~PrepareWindowAdapter() {
    if (!controller_) return;
    if (QWidget* window = controller_->window()) window->hide();
    // The model may still be inside its own close when its owner lets the window go.
    controller_->deleteLater();
}

// The services are copied into the closure, but preferences and directory remain raw pointers and
// must outlive each window made with it.
PrepareWindowFactory PrepareWindowAdapter::factory(Services services) {
    return [services](PrepareRequest request) -> std::unique_ptr<PrepareWindowHandle> {
        return std::make_unique<PrepareWindowAdapter>(std::move(request), services);
    };
}

PrepareModel* PrepareWindowAdapter::model() const { return controller_ ? controller_->model() : nullptr; }

void PrepareWindowAdapter::show() {
    if (controller_) controller_->show();
}

void PrepareWindowAdapter::orderOut() {
    if (controller_ && controller_->window()) controller_->window()->hide();
}

} // namespace vt
