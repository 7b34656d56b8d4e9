#pragma once

#include "Onboarding/CardWindow.h"

#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace vt {

class AddressToCopy;

// The window of a sign-in started where no sign-in window is open (the item's menu, the
// calendar's re-consent) when the desktop could not open the sign-in page, or took it and
// no redirect came a few seconds on: what happened,
// the page's address to copy, and "나중에". The sign-in goes on waiting for the address to
// be opened by hand; "나중에" or a close tells `onGiveUp` once. The owner closes it with
// finish() when the sign-in ends.
class SignInAddressWindowController : public QObject {
    Q_OBJECT
public:
    static const QString title; // "Google 계정으로 로그인"

    // `message`: why the address is shown (SignInModel::addressText).
    SignInAddressWindowController(const QString& address, std::function<void()> onGiveUp, QObject* parent = nullptr,
                                  const QString& message = {});
    ~SignInAddressWindowController() override;

    QWidget* window() const;
    QLabel* messageLabel() const { return message_; }
    AddressToCopy* addressToCopy() const { return address_; }
    QPushButton* laterButton() const { return later_; }
    void setMessage(const QString& message);
    // The sign-in ended: the window goes without telling `onGiveUp`.
    void finish();

private:
    CardWindow card_;
    std::function<void()> onGiveUp_;
    QLabel* message_ = nullptr;
    AddressToCopy* address_ = nullptr;
    QPushButton* later_ = nullptr;
};

} // namespace vt
