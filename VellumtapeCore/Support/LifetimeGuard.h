#pragma once

#include <QObject>
#include <QPointer>

namespace vt {

// The lifetime rule of the flows (the launch, the sign-in, the onboarding's presenter) and
// of any QObject whose steps are member coroutines.
//
// QCoro cannot cancel a coroutine: one that waits at a `co_await` (the keychain, Google, a
// window's answer) resumes when that ends, whether or not its object is still there (the
// application winding down, a test that dropped it). So a member coroutine
//  - takes a guard of its object before its first `co_await`;
//  - after every `co_await`, returns at once when the guard says the object is gone, before
//    it touches a member, a signal or `this` again;
//  - holds each window it made or waits on by a `QPointer` and asks it again after a
//    `co_await` too: the user closes a window whenever he likes;
//  - keeps what it needs after a `co_await` in its own frame (parameters by value, locals),
//    never in the captures of a lambda that a window holds and may drop.
// A lambda connected or queued with the object as its context needs no check of its own
// (Qt drops it with the object); a callback handed to something that outlives the object
// captures a guard and checks it first.
//
//     QCoro::Task<void> LaunchFlow::launch() {
//         const LifetimeGuard alive(this);
//         auto ask = parts_.auth->isSignedIn();
//         const bool signedIn = co_await std::move(ask);
//         if (!alive) co_return;
//         ...
class LifetimeGuard {
public:
    explicit LifetimeGuard(const QObject* object) : object_(object) {}
    // Whether the object is still there.
    explicit operator bool() const { return !object_.isNull(); }

private:
    QPointer<const QObject> object_;
};

} // namespace vt
