#pragma once

#include "VellumtapeCore/Onboarding/OnboardingModel.h"

#include <functional>
#include <stdexcept>

namespace vt::test {

// The program's side of the onboarding's pages as a test answers it: the answers set
// here, the rest from `rest` (the program's own delegate) or, without it, nothing found,
// no sign-in, and the launch-at-login item as asked.
class OnboardingAnswers : public OnboardingModel::Delegate {
public:
    explicit OnboardingAnswers(OnboardingModel::Delegate* rest = nullptr) : rest_(rest) {}

    std::function<QCoro::Task<OnboardingModel::Permissions>()> permissions;
    std::function<QCoro::Task<QString>(SignInAddress browserFailed)> signingIn;

    bool applyLaunchAtLogin(bool wanted) override { return rest_ ? rest_->applyLaunchAtLogin(wanted) : wanted; }
    QCoro::Task<OnboardingModel::Permissions> requestPermissions() override {
        if (permissions) return permissions();
        if (rest_) return rest_->requestPermissions();
        return nothingFound();
    }
    QCoro::Task<QString> signIn(SignInAddress browserFailed) override {
        if (signingIn) return signingIn(std::move(browserFailed));
        if (rest_) return rest_->signIn(std::move(browserFailed));
        return noSignIn();
    }

private:
    static QCoro::Task<OnboardingModel::Permissions> nothingFound() { co_return {}; }
    static QCoro::Task<QString> noSignIn() {
        throw std::runtime_error("no sign-in");
        co_return QString();
    }

    OnboardingModel::Delegate* rest_;
};

} // namespace vt::test
