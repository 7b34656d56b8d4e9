#include "Vellumtape/Auth/GoogleAccountSetup.h"

#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Vellumtape/Auth/DesktopOpener.h"
#include "Platform/Keychain/KeychainStore.h"
#include "VellumtapeCore/Logging/DebugLog.h"


namespace vt {

void installGoogleAccountServices(GoogleAuth& account) {
    CredentialStore::installKeychain(std::make_shared<KeychainStore>());
    // A desktop that cannot open the sign-in page is told to the sign-in at once, which
    // then shows the address to open by hand.
    account.setBrowserOpener(&openInDesktopOrTell);
}

} // namespace vt
