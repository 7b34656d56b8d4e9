#pragma once

#include <QUrl>

namespace vt {

// The id token may travel only to an https server or to this machine (the local fakes).
bool mayCarryIdToken(const QUrl& url);

} // namespace vt
