#pragma once

#include "VellumtapeCore/Accounts/CredentialBackend.h"

#include <memory>
#include <optional>

namespace vt {

// The names of the stored credential items (the keychain's account names, or the keys
// of the development file).
namespace CredentialKey {
inline const QString googleRefreshToken = QStringLiteral("google-refresh-token");
inline const QString googleEmail = QStringLiteral("google-email");
inline const QString googleClientID = QStringLiteral("google-client-id");
inline const QString slackUserToken = QStringLiteral("slack-user-token");
} // namespace CredentialKey

// A keychain that said no to the program (the user declined its wallet or its unlock, or
// the keychain is switched off): which keychain, for the texts that say so.
enum class KeychainKind { secretService, kdeWallet };
struct KeychainRefusal {
    KeychainKind keychain = KeychainKind::secretService;
    bool operator==(const KeychainRefusal&) const = default;
};

// The one road to the stored credentials. A development build (a compile-time flag)
// keeps them in the development file; every other build uses the keychain backend that
// the platform layer installs at start. Without one, reads give nothing and writes are
// logged as failures: credentials never fall back to a clear file.
class CredentialStore {
public:
    static QCoro::Task<std::optional<QString>> read(QString key);
    // True when the value is stored (a keychain that cannot be reached or refuses gives false).
    static QCoro::Task<bool> write(QString key, QString value);
    static QCoro::Task<void> remove(QString key);

    // Installed once by the application (the Secret Service keychain).
    static void installKeychain(std::shared_ptr<CredentialBackend> backend);
    // Tests: a backend used instead of both stores; nullptr restores the normal choice.
    static void overrideForTesting(std::shared_ptr<CredentialBackend> backend);
    // The backend the next call will use (never null).
    static std::shared_ptr<CredentialBackend> current();

    // Whether the keychain refused its last call: told to the user (KeychainRefusalText),
    // since without the keychain no sign-in outlives the run.
    static std::optional<KeychainRefusal> refusal();
    // Told by the keychain backend after each call: its refusal, or nothing (answered, or
    // failed otherwise).
    static void noteRefusal(std::optional<KeychainRefusal> refusal);
};

} // namespace vt
