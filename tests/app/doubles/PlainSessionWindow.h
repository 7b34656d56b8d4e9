#pragma once

#include "VellumtapeCore/CaptureRoad/SessionWindowHandle.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vt {

class BasicSessionModel;

// A plain session window: the capture's time span, its phase as text, the transcript as
// plain lines and "다시 시도" while a failed job offers a retry. Tests of the capture
// controller read it in place of the session viewer.
class PlainSessionWindow : public SessionWindowHandle {
public:
    explicit PlainSessionWindow(const SessionWindowSetup& setup);
    ~PlainSessionWindow() override;

    static SessionWindowFactory factory();

    std::shared_ptr<SessionJobModel> model() const override;
    void setWork(CancelSource work) override { work_ = std::move(work); }
    void setOnClose(std::function<void(SessionWindowHandle*)> onClose) override { onClose_ = std::move(onClose); }
    void present() override;

    BasicSessionModel& basicModel() const { return *model_; }
    QWidget* widget() const;
    // What closing the window does: cancel the work, delete the working folder, tell the owner.
    void close();

private:
    class View;
    void refresh();

    std::shared_ptr<BasicSessionModel> model_;
    QPointer<View> view_;
    QLabel* span_ = nullptr;
    QLabel* phase_ = nullptr;
    QPlainTextEdit* transcript_ = nullptr;
    QPushButton* retry_ = nullptr;
    CancelSource work_;
    std::function<void(SessionWindowHandle*)> onClose_;
    bool closed_ = false;
};

} // namespace vt
