#include "VellumtapeCore/Accounts/CalendarReauthModel.h"

#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

namespace vt {

CalendarReauthModel::CalendarReauthModel(Perform perform, QObject* parent) : QObject(parent), perform_(std::move(perform)) {}

void CalendarReauthModel::setPhase(Phase phase, QString failure) {
    phase_ = phase;
    failure_ = std::move(failure);
    emit changed();
}

void CalendarReauthModel::run() {
    if (phase_ == Phase::working) return;
    setPhase(Phase::working);
    // The attempt runs to its end even when the window closes meanwhile.
    attempt(perform_);
}

QCoro::Task<void> CalendarReauthModel::attempt(Perform perform) {
    const LifetimeGuard alive(this);
    std::optional<bool> granted;
    QString failure;
    try {
        granted = co_await perform();
    } catch (const Error& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!alive) co_return;
    if (!granted) {
        setPhase(Phase::failed, failure);
    } else if (*granted) {
        setPhase(Phase::done);
        if (alive) emit dismissRequested();
    } else {
        setPhase(Phase::stillMissing);
    }
}

} // namespace vt
