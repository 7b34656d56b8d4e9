#pragma once

#include <QDBusConnection>
#include <QObject>

namespace vt {

// Tells when the machine goes to sleep and when it wakes: logind's PrepareForSleep(true)
// and (false) on the system bus. Tests hand it another bus and an empty service (any sender).
class SleepMonitor : public QObject {
    Q_OBJECT
public:
    explicit SleepMonitor(QDBusConnection bus, QString service = QStringLiteral("org.freedesktop.login1"),
                          QObject* parent = nullptr);
    bool isListening() const { return listening_; }

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool sleeping);

private:
    bool listening_ = false;
};

} // namespace vt
