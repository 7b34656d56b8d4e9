#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace vt {

// One running copy per user: the first start listens on a local socket in the user's
// runtime folder ($XDG_RUNTIME_DIR); a later start tells the first one and should exit.
// A later start may carry a hot-key action (`vellumtape --hotkey NAME`, what a desktop
// shortcut runs), which the first one then performs.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    // True when this process is the only instance (it now listens); false when another
    // instance answered (it has been told: to come forward, or to run `hotkey`). The
    // activation token this start was launched with goes along: the running copy brings
    // its window forward with it (see WindowActivation).
    bool claim(const QString& hotkey = {}, const QByteArray& activationToken = {});

signals:
    void anotherInstanceStarted();
    void hotkeyRequested(const QString& name);

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace vt
