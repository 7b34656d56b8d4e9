#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace vt {

// What the status item must hear from the X server: the system tray's manager coming,
// going or being replaced (the MANAGER message on the root window, the manager window's
// end), and its own standalone window being covered by another. Without X11 it is inert.
class DesktopEvents : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit DesktopEvents(QObject* parent = nullptr);
    ~DesktopEvents() override;

    // The tray manager known now; 0 when none.
    quint32 trayManager() const { return manager_; }
    // Reports when this window is covered, wholly or in part.
    void watchVisibility(quint32 window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void trayManagerChanged(quint32 manager);
    void obscured(quint32 window);

private:
    // Reads the selection's owner again and follows its window's end.
    void recheck();

    quint32 manager_ = 0;
    quint32 managerAtom_ = 0;
    quint32 traySelection_ = 0;
    quint32 watchedWindow_ = 0;
    bool recheckQueued_ = false;
};

} // namespace vt
