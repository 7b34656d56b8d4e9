#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QByteArray>
#include <QString>

namespace vt {

// Launch at login could not be switched.
class LoginItemError : public Error {
public:
    explicit LoginItemError(const QString& detail)
        : Error(QStringLiteral("로그인 시 자동 시작을 바꾸지 못했습니다: ") + detail) {}
};

// Launch at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/vellumtape.desktop
// (~/.config/autostart), written atomically when switched on and removed when switched off.
struct LoginItem {
    static QString entryPath();
    // The entry exists as a regular file.
    static bool isEnabled();
    // Throws LoginItemError when the entry cannot be written or removed.
    static void setEnabled(bool enabled);
    // The entry that starts `executable`.
    static QByteArray desktopEntry(const QString& executable);
    // One argument of an Exec line, quoted and escaped as desktop entries require.
    static QString execArgument(const QString& argument);
};

} // namespace vt
