/*
 * Subscribes once, in the constructor, and turns the one bus signal with its flag into two Qt
 * signals.
 */
#include "Platform/System/SleepMonitor.h"

#include "VellumtapeCore/Logging/DebugLog.h"

namespace vt {

SleepMonitor::SleepMonitor(QDBusConnection bus, QString service, QObject* parent) : QObject(parent) {
    // Without a connected bus or a successful subscription listening_ stays false, and the object
    // lives on without emitting anything.
    if (bus.isConnected())
        listening_ = bus.connect(service, QStringLiteral("/org/freedesktop/login1"),
                                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                                 SLOT(prepareForSleep(bool)));
    if (!listening_) DebugLog::shared().trace(QStringLiteral("슬립 알림을 받을 수 없다 (logind 없음)"));
}

void SleepMonitor::prepareForSleep(bool sleeping) {
    if (sleeping)
        emit willSleep();
    else
        emit didWake();
}

} // namespace vt
