#pragma once

#include "VellumtapeCore/CaptureRoad/StartRecovery.h"
#include "VellumtapeCore/Support/Notice.h"

namespace vt {

// The notices of the start's recovery, above the windows it opened: captures set aside,
// a capture made again whose stretches partly aged out meanwhile, audio saves a kill cut short.
struct StartNotices {
    // Tells `tell` each notice as its recovery tells it.
    static void follow(StartRecovery& recovery, NoticeTeller tell);

    static Notice setAside(const QList<StartRecovery::SetAsideCapture>& captures, const QString& folder);
    static Notice agedOut(const QDateTime& captureStart, double lostSeconds, double chosenSeconds);
    static Notice unsaved(const QList<StartRecovery::UnsavedFile>& files);
};

} // namespace vt
