/*
 * Runs one sign-in attempt at a time and reports its outcome as a phase, emitting changed on each
 * move. A failed or refused attempt leaves the model ready for another run.
 */
#include "Auth/CalendarReauthModel.h"

#include "Support/Error.h"

#include <QPointer>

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
    [](QPointer<CalendarReauthModel> self, Perform perform) -> QCoro::Task<void> {
        // Stays empty when perform throws, so an error (failed) is told apart from a plain false
        // (stillMissing).
        std::optional<bool> granted;
        QString failure;
        try {
            granted = co_await perform();
        } catch (const Error& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!self) co_return;
        if (!granted) {
            self->setPhase(Phase::failed, failure);
        } else if (*granted) {
            self->setPhase(Phase::done);
            // Listeners of changed have just run and may have deleted the model, hence the second
            // test.
            if (self && self->dismiss) self->dismiss();
        } else {
            self->setPhase(Phase::stillMissing);
        }
    }(QPointer<CalendarReauthModel>(this), perform_);
}

} // namespace vt
