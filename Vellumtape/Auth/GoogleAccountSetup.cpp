#include "Auth/GoogleAccountSetup.h"

#include "Accounts/CredentialStore.h"
#include "Accounts/GoogleAuth.h"
#include "Auth/DesktopOpener.h"
#include "Keychain/KeychainStore.h"
#include "Logging/DebugLog.h"


namespace vt {

void installGoogleAccountServices() {
    CredentialStore::installKeychain(std::make_shared<KeychainStore>());
    // Whether a browser came up is not examined: the sign-in waits for the redirect either way.
    GoogleAuth::shared().setBrowserOpener([](const QUrl& url) { openInDesktop(url); });
}

} // namespace vt
