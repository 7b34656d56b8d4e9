#pragma once

#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Support/Error.h"

#include <optional>

namespace vt {

enum class GoogleAuthErrorCode {
    wrongDomain,
    tokenExchange,
    clientNotConfigured,
    cancelled,
    notSignedIn,
    driveScopeMissing,
    browserNotOpened,
    credentialNotStored,
};

// Errors of the Google sign-in and of the token renewal, with the text the user sees.
class GoogleAuthError : public CodedError<GoogleAuthErrorCode> {
public:
    static GoogleAuthError wrongDomain(const QString& email);
    // The message quotes the reply's first line through the log hygiene (no addresses,
    // no Korean names); body() keeps the whole reply for the refused-token test.
    static GoogleAuthError tokenExchange(int status, const QString& body);
    // A token reply without a readable id token or e-mail claim (status 200).
    static GoogleAuthError unreadableIdToken();
    static GoogleAuthError clientNotConfigured();
    static GoogleAuthError cancelled();
    static GoogleAuthError notSignedIn();
    static GoogleAuthError driveScopeMissing();
    // The desktop could not open the sign-in page in a browser.
    static GoogleAuthError browserNotOpened();
    // The credential store (the desktop's keyring) could not keep the signed-in account.
    // With the keychain's refusal, when it refused: says so and how to allow it.
    static GoogleAuthError credentialNotStored(const std::optional<KeychainRefusal>& refusal = std::nullopt);

    const QString& email() const { return email_; }
    int status() const { return status_; }
    const QString& body() const { return body_; }
    // What a window shows: the message without the server's reply, which stays in
    // message() for the log and "오류 복사".
    const QString& shownMessage() const { return shown_.isEmpty() ? message() : shown_; }

private:
    GoogleAuthError(GoogleAuthErrorCode code, QString message) : CodedError(code, std::move(message)) {}
    QString shown_;
    QString email_;
    int status_ = 0;
    QString body_;
};

} // namespace vt
