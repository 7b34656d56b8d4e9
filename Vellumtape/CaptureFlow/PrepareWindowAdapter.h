#pragma once

#include "VellumtapeCore/CaptureRoad/PrepareWindowHandle.h"
#include "Vellumtape/Prepare/PrepareWindowController.h"

#include <QPointer>

#include <memory>

namespace vt {

class Preferences;

class DirectoryService;
class PreviewPlaybackFactory;

// The range selection window behind the capture controller's handle: builds the model
// over the request's services, hands it the application's people directory, and opens
// the window over it.
class PrepareWindowAdapter : public PrepareWindowHandle {
public:
    // What every range window of the application shares.
    struct Services {
        Preferences* preferences = nullptr;                    // the range model's settings (required)
        DirectoryService* directory = nullptr;                 // none: no directory suggestions
        std::shared_ptr<PreviewPlaybackFactory> output;        // the preview's sound output
    };

    PrepareWindowAdapter(PrepareRequest request, const Services& services);
    ~PrepareWindowAdapter() override;

    static PrepareWindowFactory factory(Services services);

    void show() override;
    void orderOut() override;

    PrepareWindowController* controller() const { return controller_; }
    PrepareModel* model() const;

private:
    QPointer<PrepareWindowController> controller_;
};

} // namespace vt
