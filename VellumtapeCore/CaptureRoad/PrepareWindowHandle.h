#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "VellumtapeCore/Prepare/PrepareServices.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

// Everything the capture controller hands to a range selection window: the source and
// the strip's bounds, and the services the window calls. The services hold the
// controller weakly: what reaches into it turns into a no-op (a cancellation error for
// `compose`, no events for `loadEvents`) once it is gone.
struct PrepareRequest {
    PrepareModel::Source source;
    TimeRange bounds;
    std::optional<double> earliestArchived;
    bool isSample = false;
    bool forcePreview = false;

    std::shared_ptr<PrepareServices> services;
};

// The open range selection window as the capture controller holds it.
class PrepareWindowHandle {
public:
    virtual ~PrepareWindowHandle() = default;
    // Sizes the window, makes the application regular and active, brings it to the front.
    virtual void show() = 0;
    // Detaches the window from its model and orders it out (after the model closed).
    virtual void orderOut() = 0;
};

// Builds the window's model over the request's services, attaches it to the people directory, creates
// the window controller and starts the model (the window is shown by the caller).
using PrepareWindowFactory = std::function<std::unique_ptr<PrepareWindowHandle>(PrepareRequest request)>;

} // namespace vt
