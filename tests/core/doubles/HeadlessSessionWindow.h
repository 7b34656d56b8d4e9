#pragma once

#include "VellumtapeCore/CaptureRoad/SessionWindowHandle.h"

#include <memory>

namespace vt {

class BasicSessionModel;

// A session window without a face over the basic model. Tests of the capture road read
// its model in place of the session viewer and close it as the user does.
class HeadlessSessionWindow : public SessionWindowHandle {
public:
    explicit HeadlessSessionWindow(const SessionWindowSetup& setup);

    static SessionWindowFactory factory();

    std::shared_ptr<SessionJobModel> model() const override;
    void setWork(CancelSource work) override { work_ = std::move(work); }
    void setOnClose(std::function<void(SessionWindowHandle*)> onClose) override { onClose_ = std::move(onClose); }
    void present() override { presented_ = true; }
    bool isPresented() const { return presented_; }

    BasicSessionModel& basicModel() const { return *model_; }
    // What closing the window does: cancel the work, delete the working folder, tell the owner.
    void close();

private:
    std::shared_ptr<BasicSessionModel> model_;
    CancelSource work_;
    std::function<void(SessionWindowHandle*)> onClose_;
    bool presented_ = false;
    bool closed_ = false;
};

} // namespace vt
