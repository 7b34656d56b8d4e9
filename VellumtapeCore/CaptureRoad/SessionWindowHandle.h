#pragma once

#include "VellumtapeCore/CaptureFlow/SessionJobModel.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace vt {

// What a session window is made for: the capture's working folder and audio file (which
// need not exist yet) and the wall-clock span of the captured audio.
struct SessionWindowSetup {
    QString sessionDirectory;
    QString audioPath;
    QDateTime captureStart;
    QDateTime captureEnd;
};

// One session window as the capture controller holds it. Closing the window cancels its
// `work` first, then the model's clean-up deletes the working folder, then `onClose` runs.
class SessionWindowHandle {
public:
    virtual ~SessionWindowHandle() = default;

    virtual std::shared_ptr<SessionJobModel> model() const = 0;
    // The preparation of the capture's audio, cancelled when the window closes.
    virtual void setWork(CancelSource work) = 0;
    virtual void setOnClose(std::function<void(SessionWindowHandle*)> onClose) = 0;
    // Brings the application forward and makes the window key and front.
    virtual void present() = 0;
};

using SessionWindowFactory = std::function<std::shared_ptr<SessionWindowHandle>(const SessionWindowSetup&)>;

} // namespace vt
