#pragma once

#include "VellumtapeCore/Usage/UsageEvent.h"

#include <QList>

#include <qcorotask.h>

namespace vt {

// Delivers one batch of event rows; returns after delivery or throws a vt::Error whose
// message says why not.
class UsageEventSender {
public:
    virtual ~UsageEventSender() = default;
    virtual QCoro::Task<void> send(QList<UsageWireRow> rows) = 0;
};

} // namespace vt
