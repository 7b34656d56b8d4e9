#pragma once

#include <QObject>
#include <QString>

#include <qcorotask.h>

namespace vt {

// The state of the calendar re-consent window: one attempt at a time of the creator's
// work (sign in again, read the calendar), and what came of it.
class CalendarReauthModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, working, stillMissing, done, failed };
    // The creator's work, done once per attempt; it outlives the model.
    class Work {
    public:
        virtual ~Work() = default;
        // True: permission granted and events read; false: signed in, permission still
        // missing; throws when the sign-in or the follow-up read failed.
        virtual QCoro::Task<bool> reauthorize() = 0;
    };

    explicit CalendarReauthModel(Work& work, QObject* parent = nullptr);

    Phase phase() const { return phase_; }
    // The error's text in the failed phase.
    const QString& failure() const { return failure_; }

    // Starts an attempt; ignored while one runs.
    void run();

signals:
    void changed();
    // The permission was granted and the events read: the window may go.
    void dismissRequested();

private:
    void setPhase(Phase phase, QString failure = {});
    QCoro::Task<void> attempt();
    Work& work_;
    Phase phase_ = Phase::idle;
    QString failure_;
};

} // namespace vt
