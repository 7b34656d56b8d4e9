#pragma once

#include "VellumtapeCore/Config/Config.h"

#include <QUrl>

#include <qcorotask.h>

namespace vt {

// The probe that guards a manual recording: is the workflow server there at all?
struct BackendReachability {
    // A HEAD request for the base URL itself; any HTTP reply (403 and 404 included) is
    // true, no reply within the time-out (or any other transport failure) is false.
    static QCoro::Task<bool> isReachable(double timeoutSeconds, QUrl baseUrl = Config::n8nBaseURL());
};

} // namespace vt
