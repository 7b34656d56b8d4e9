/*
 * Runs a re-consent attempt as a detached coroutine and turns its outcome into a phase: an answer
 * gives done or stillMissing, an exception gives failed with its text. Phase changes go through
 * setPhase, which stores both values before it emits changed.
 */
#include "VellumtapeCore/Accounts/CalendarReauthModel.h"

#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

namespace vt {

CalendarReauthModel::CalendarReauthModel(Work& work, QObject* parent) : QObject(parent), work_(work) {}

void CalendarReauthModel::setPhase(Phase phase, QString failure) {
    phase_ = phase;
    failure_ = std::move(failure);
    emit changed();
}

void CalendarReauthModel::run() {
    if (phase_ == Phase::working) return;
    setPhase(Phase::working);
    // The attempt runs to its end even when the window closes meanwhile.
    attempt();
}

QCoro::Task<void> CalendarReauthModel::attempt() {
    const LifetimeGuard alive(this);
    std::optional<bool> granted;
    QString failure;
    try {
        // Named first: g++ 12 destroys a temporary inside co_await twice.
        auto reauthorizing = work_.reauthorize();
        granted = co_await std::move(reauthorizing);
    } catch (const Error& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!alive) co_return;
    // granted stays empty only when an exception was caught.
    if (!granted) {
        setPhase(Phase::failed, failure);
    } else if (*granted) {
        setPhase(Phase::done);
        // A receiver of changed may have deleted the model inside setPhase, so alive is tested
        // again.
        if (alive) emit dismissRequested();
    } else {
        setPhase(Phase::stillMissing);
    }
}

} // namespace vt
