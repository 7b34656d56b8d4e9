#include "Auth/GoogleAccountSetup.h"

#include "Accounts/CredentialStore.h"
#include "Accounts/GoogleAuth.h"
#include "Auth/DesktopOpener.h"
#include "Keychain/KeychainStore.h"
#include "Logging/DebugLog.h"


namespace vt {

void installGoogleAccountServices(GoogleAuth& account) {
    CredentialStore::installKeychain(std::make_shared<KeychainStore>());
    // A desktop that cannot open the sign-in page is told to the sign-in at once, which
    // then shows the address to open by hand.
    account.setBrowserOpener(&openInDesktopOrTell);
}

} // namespace vt
