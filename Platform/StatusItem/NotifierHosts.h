#pragma once

#include <QObject>

namespace vt {

// Whether a notifier panel on the session bus takes status items now: its watcher runs and
// a host has registered with it. Asked without waiting when this is made and again whenever
// the watcher starts, ends or changes hands; the answer comes later, through `answered`.
class NotifierHosts : public QObject {
    Q_OBJECT
public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";

    explicit NotifierHosts(QObject* parent = nullptr);

    // Whether the first answer has come (without a session bus there is nothing to ask).
    bool isKnown() const { return known_; }
    // The last answer: a watcher that did not answer in time counts as none.
    bool isAvailable() const { return available_; }

signals:
    // An answer came: the first, or one asked after the watcher changed.
    void answered();

private:
    void ask();

    bool known_ = false;
    bool available_ = false;
    quint64 asked_ = 0; // the question whose answer counts; earlier ones are dropped
};

} // namespace vt
