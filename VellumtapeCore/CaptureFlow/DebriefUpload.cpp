/*
 * Decides whether the upload is offered; the environment can only switch it on, as other values
 * fall through to the preference.
 */
#include "VellumtapeCore/CaptureFlow/DebriefUpload.h"

#include "VellumtapeCore/Config/Preferences.h"

namespace vt {

bool DebriefSettings::isEnabled(const Preferences& preferences) {
    if (qEnvironmentVariable("VELLUMTAPE_DEBRIEF") == QLatin1String("1")) return true;
    return preferences.boolOr(QStringLiteral("experiment.debriefSend"), true);
}

} // namespace vt
