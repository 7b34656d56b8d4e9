/*
 * Decides from a URL's scheme and host alone whether it may receive the id token.
 */
#include "VellumtapeCore/Accounts/IdTokenDestination.h"

#include <QHostAddress>

namespace vt {

bool mayCarryIdToken(const QUrl& url) {
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace vt
