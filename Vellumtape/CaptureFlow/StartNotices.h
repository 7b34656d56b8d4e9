#pragma once

#include "VellumtapeCore/CaptureRoad/StartRecovery.h"

namespace vt {

// The notices of the start's recovery, above the windows it opened: captures set aside,
// a capture made again whose stretches partly aged out meanwhile, audio saves a kill cut short.
struct StartNotices {
    // Shows each notice as its recovery tells it.
    static void follow(StartRecovery& recovery);

    static void showSetAside(const QList<StartRecovery::SetAsideCapture>& captures, const QString& folder);
    static void showAgedOut(const QDateTime& captureStart, double lostSeconds, double chosenSeconds);
    static void showUnsaved(const QList<StartRecovery::UnsavedFile>& files);
};

} // namespace vt
