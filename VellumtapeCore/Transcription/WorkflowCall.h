#pragma once

#include "VellumtapeCore/Support/CancelToken.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <qcorotask.h>

namespace vt {

// What the clients of the workflow server's polled jobs share: a monotonic clock, a sleep
// that ends early on cancellation, and the reading of reply bodies.
struct WorkflowCall {
    // Seconds on a monotonic clock.
    static double monotonicSeconds();
    // Waits the seconds in steps of at most 0.1 s; throws CancelledError once cancelled.
    static QCoro::Task<void> cancellableSleep(double seconds, CancelToken cancel);
    // The body as text, or empty when it is not valid UTF-8.
    static QString bodyText(const QByteArray& body);
    // The body's JSON; throws ReplyDecodingError when it is not JSON.
    static QJsonDocument parseJson(const QByteArray& body);
};

} // namespace vt
