#pragma once

#include "VellumtapeCore/Accounts/CredentialStore.h"

#include <QString>

namespace vt {

// What the user is told of a keychain that refused the program: what it means (no sign-in
// is kept, so every start asks for one) and how to allow it, for the keychain it was.
struct KeychainRefusalText {
    // "KDE 지갑(KWallet)" or "키링(Secret Service)".
    static QString keychainName(KeychainKind kind);
    // The way to allow it.
    static QString howToAllow(KeychainKind kind);
    // The start found the keychain refusing to give the stored sign-in.
    static QString atStart(const KeychainRefusal& refusal);
    // A sign-in whose items the keychain refused to store.
    static QString atSignIn(const KeychainRefusal& refusal);
};

} // namespace vt
