#pragma once

#include <QUrl>

#include <concepts>
#include <functional>
#include <utility>

namespace vt {

// Told the sign-in page's address, for the user to open by hand while the sign-in goes on
// waiting for the redirect, and why: the desktop could not open the page, or it took the
// page but no redirect has come a few seconds later (an opener that fails without saying
// so, a browser that showed nothing). Made from a callable of (address, why) or of the
// address alone (which takes every offer alike); empty when made from nothing.
class SignInAddress {
public:
    enum class Why { notOpened, noRedirectYet };

    SignInAddress() = default;
    template <typename F>
        requires std::invocable<F&, const QUrl&, Why> && (!std::same_as<std::decay_t<F>, SignInAddress>)
    SignInAddress(F f) {
        if (isEmpty(f)) return;
        tell_ = std::move(f);
    }
    template <typename F>
        requires std::invocable<F&, const QUrl&> && (!std::invocable<F&, const QUrl&, Why>) &&
                 (!std::same_as<std::decay_t<F>, SignInAddress>)
    SignInAddress(F f) {
        if (isEmpty(f)) return;
        tell_ = [f = std::move(f)](const QUrl& url, Why) mutable { f(url); };
    }

    void operator()(const QUrl& url, Why why = Why::notOpened) const {
        if (tell_) tell_(url, why);
    }
    explicit operator bool() const { return bool(tell_); }

private:
    template <typename F>
    static bool isEmpty(const F& f) {
        if constexpr (requires { f == nullptr; }) return f == nullptr; // an empty std::function
        else return false;
    }

    std::function<void(const QUrl&, Why)> tell_;
};

} // namespace vt
