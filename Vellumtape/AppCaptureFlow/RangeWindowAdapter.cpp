/*
 * Assembles the preview player, model and controller of a range window and offers them as one
 * handle. The factory makes a handle per request, and destroying the handle hides the window at
 * once but deletes the controller later.
 */
#include "AppCaptureFlow/RangeWindowAdapter.h"

#include "Config/Preferences.h"
#include "Directory/DirectoryService.h"
#include "AppRangeSelection/PrepareWindowController.h"

#include <QWidget>

namespace vt {

RangeWindowAdapter::RangeWindowAdapter(PrepareRequest request, const Services& services) {
    // The lambda takes its own share of request.services, so it must be built before the model's
    // constructor call moves that pointer away.
    auto* player = new PreviewPlayer(
        [shared = request.services](TimeRange range, QStringList streams) { return shared->compose(range, std::move(streams)); },
        services.output);
    auto* model = new PrepareModel(request.source, request.bounds, request.earliestArchived, request.isSample,
                                   request.forcePreview, std::move(request.services), *services.preferences, player);
    // The directory is optional, whereas preferences is dereferenced above and must be set.
    if (services.directory) model->attachDirectory(*services.directory);
    controller_ = new PrepareWindowController(model);
    // Parented, so the controller's deferred deletion takes the model along.
    model->setParent(controller_);
    model->start();
}

RangeWindowAdapter::~RangeWindowAdapter() {
    if (!controller_) return;
    if (QWidget* window = controller_->window()) window->hide();
    // The model may still be inside its own close when its owner lets the window go.
    controller_->deleteLater();
}

PrepareWindowFactory RangeWindowAdapter::factory(Services services) {
    return [services](PrepareRequest request) -> std::unique_ptr<PrepareWindowHandle> {
        return std::make_unique<RangeWindowAdapter>(std::move(request), services);
    };
}

PrepareModel* RangeWindowAdapter::model() const { return controller_ ? controller_->model() : nullptr; }

void RangeWindowAdapter::show() {
    if (controller_) controller_->show();
}

void RangeWindowAdapter::orderOut() {
    if (controller_ && controller_->window()) controller_->window()->hide();
}

} // namespace vt
