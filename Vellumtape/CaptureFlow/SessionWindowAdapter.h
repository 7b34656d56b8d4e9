#pragma once

#include "Vellumtape/Support/AppServices.h"
#include "VellumtapeCore/CaptureRoad/SessionWindowHandle.h"
#include "Vellumtape/Viewer/SessionWindowController.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace vt {

class SessionModel;

// The session viewer behind the capture controller's handle. The job keeps writing into
// the handle's model after the window closed; those writes then go nowhere.
class SessionWindowAdapter : public SessionWindowHandle {
public:
    SessionWindowAdapter(const SessionWindowSetup& setup, const AppServices& services);
    ~SessionWindowAdapter() override;

    // `prepare` (optional) sees every new window before it is shown, for the parts of the
    // application that add to it.
    static SessionWindowFactory factory(AppServices services, std::function<void(SessionWindowController&)> prepare = {});

    std::shared_ptr<SessionJobModel> model() const override { return job_; }
    void setWork(CancelSource work) override;
    void setOnClose(std::function<void(SessionWindowHandle*)> onClose) override;
    void present() override;

    SessionWindowController* controller() const { return controller_; }
    SessionModel* sessionModel() const;

private:
    class Job;
    QPointer<SessionWindowController> controller_;
    QMetaObject::Connection closed_;
    std::shared_ptr<SessionJobModel> job_;
};

} // namespace vt
