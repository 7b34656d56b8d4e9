/*
 * apply() takes one snapshot of the environment, probes the display if needed and lets chosen()
 * decide; chosen() itself touches neither environment nor display, so its rules can be checked
 * with plain values.
 */
#include "Platform/System/QtPlatformChoice.h"

#include <QtGlobal>

#include <xcb/xcb.h>

namespace vt::QtPlatformChoice {

Environment Environment::fromProcess() {
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY")};
}

std::optional<QByteArray> chosen(const Environment& env, bool xDisplayAnswers) {
    if (!env.qtPlatform.trimmed().isEmpty()) return std::nullopt; // the user's own choice
    if (env.display.isEmpty() || !xDisplayAnswers) return std::nullopt;
    return QByteArrayLiteral("xcb");
}

bool xDisplayAnswers(const QByteArray& display) {
    if (display.isEmpty()) return false;
    // xcb_connect() hands back an object even when connecting failed, so the error check gives the
    // answer, and a failed connection has to be released too.
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool answers = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return answers;
}

void apply() {
    const Environment env = Environment::fromProcess();
    // The probe only runs when its answer can matter.
    const bool mayChoose = env.qtPlatform.trimmed().isEmpty() && !env.display.isEmpty();
    if (const auto platform = chosen(env, mayChoose && xDisplayAnswers(env.display)))
        qputenv("QT_QPA_PLATFORM", *platform);
}

} // namespace vt::QtPlatformChoice
