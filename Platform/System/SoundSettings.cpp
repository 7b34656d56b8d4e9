/*
 * open() looks the program up anew at each call, so one installed while this program runs is
 * found; with none it does nothing.
 */
#include "Platform/System/SoundSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace vt {

std::optional<QStringList> SoundSettings::command() {
    const QList<QStringList> candidates{
        {QStringLiteral("pavucontrol")},
        {QStringLiteral("gnome-control-center"), QStringLiteral("sound")},
        {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")},
    };
    for (const QStringList& c : candidates) {
        const QString program = QStandardPaths::findExecutable(c.first());
        if (program.isEmpty()) continue;
        // Only the program becomes a full path; the page name behind it, such as "sound", is kept
        // as its argument.
        QStringList out = c;
        out[0] = program;
        return out;
    }
    return std::nullopt;
}

void SoundSettings::open() {
    const auto cmd = command();
    if (!cmd) return;
    QProcess::startDetached(cmd->first(), cmd->mid(1));
}

} // namespace vt
