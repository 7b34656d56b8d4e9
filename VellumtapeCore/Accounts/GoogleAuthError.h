#pragma once

#include "Support/Error.h"

namespace vt {

enum class GoogleAuthErrorCode { wrongDomain, tokenExchange, clientNotConfigured, cancelled, notSignedIn, driveScopeMissing };

// Errors of the Google sign-in and of the token renewal, with the text the user sees.
class GoogleAuthError : public CodedError<GoogleAuthErrorCode> {
public:
    static GoogleAuthError wrongDomain(const QString& email);
    static GoogleAuthError tokenExchange(int status, const QString& body);
    static GoogleAuthError clientNotConfigured();
    static GoogleAuthError cancelled();
    static GoogleAuthError notSignedIn();
    static GoogleAuthError driveScopeMissing();

    const QString& email() const { return email_; }
    int status() const { return status_; }
    const QString& body() const { return body_; }

private:
    GoogleAuthError(GoogleAuthErrorCode code, QString message) : CodedError(code, std::move(message)) {}
    QString email_;
    int status_ = 0;
    QString body_;
};

} // namespace vt
