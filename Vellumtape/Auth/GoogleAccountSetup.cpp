#include "Auth/GoogleAccountSetup.h"

#include "Accounts/CredentialStore.h"
#include "Accounts/GoogleAuth.h"
#include "Keychain/KeychainStore.h"
#include "Logging/DebugLog.h"

#include <QDesktopServices>

namespace vt {

void installGoogleAccountServices() {
    CredentialStore::installKeychain(std::make_shared<KeychainStore>());
    GoogleAuth::shared().setBrowserOpener([](const QUrl& url) {
        // The result is not examined: the sign-in waits for the redirect either way.
        if (!QDesktopServices::openUrl(url)) DebugLog::shared().record(QStringLiteral("브라우저를 열지 못했습니다"));
    });
}

} // namespace vt
