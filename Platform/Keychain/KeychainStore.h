#pragma once

#include "VellumtapeCore/Accounts/CredentialBackend.h"

namespace vt {

// The credential items as secrets of the desktop's Secret Service (GNOME Keyring,
// KWallet), through QtKeychain: service "com.vellumtape.app", account = the key, the
// value's UTF-8 bytes as the secret. Never falls back to a clear file: without a Secret
// Service, reads give nothing, writes give false, and failures are logged with the key's
// name only. On Plasma an item the wallet has never held is neither read nor deleted
// (KWalletPresence), so that only a store opens, or creates, the wallet.
class KeychainStore : public CredentialBackend {
public:
    static constexpr const char* service = "com.vellumtape.app";

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Raw bytes, for tests of values that are not UTF-8. True on success.
    static QCoro::Task<bool> writeBytes(QString key, QByteArray bytes);
};

} // namespace vt
