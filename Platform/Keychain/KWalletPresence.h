#pragma once

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace vt {

// What KDE's wallet says of an item without opening the wallet. On Plasma the keychain
// library keeps the secrets in KWallet, and opening a wallet that does not exist yet
// starts KWallet's "create wallet" wizard (and waits for it): a read of an item that
// the wallet has never held must not. KWallet answers whether a wallet holds a folder's
// key from the names it keeps beside the encrypted data, without opening it.
struct KWalletPresence {
    // The D-Bus name of the KDE wallet daemon the keychain library uses on this desktop
    // ("org.kde.kwalletd5" on Plasma 5), or nothing where it uses another keychain.
    static std::optional<QString> daemonService();
    // False when the desktop's wallet surely does not hold `key` in the folder `folder`
    // (no wallet yet, or no such item); true when it may; nothing when the daemon cannot
    // tell (not there, no answer in time, or the wallet is open: reading it then asks
    // nothing, and only a closed wallet's answer counts items stored since it was opened).
    static QCoro::Task<std::optional<bool>> mayHold(QString folder, QString key);
    // Opens the desktop's wallet for `application` before an item is stored: KWallet then
    // puts its question (create the wallet, or unlock it) and this waits for the user's
    // answer, however long it takes (the keychain library's own call gives up after
    // D-Bus's 25 s and fails the store). True when the wallet is open, false when the user
    // or the daemon refused, nothing when the daemon cannot tell. `window` is the X11 id
    // of the window that asked (0: none), over which KWallet puts its question.
    static QCoro::Task<std::optional<bool>> openForStore(QString application, qlonglong window = 0);
};

} // namespace vt
