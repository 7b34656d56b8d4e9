#include "Vellumtape/Slack/SlackDesktop.h"

#include "Vellumtape/Auth/DesktopOpener.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Slack/SlackDebriefUpload.h"
#include "VellumtapeCore/Slack/SlackUserAuth.h"


namespace vt {

std::shared_ptr<DebriefUpload> makeDesktopDebriefUpload() {
    // A desktop that cannot open the sign-in page ends the sign-in at once with that reason.
    SlackUserAuth::shared().setBrowserOpener(&openInDesktopOrTell);
    return std::make_shared<SlackDebriefUpload>(SlackUserAuth::shared(), Config::tessavinMemberID(),
                                                [](const QUrl& link) { return openInDesktop(link); });
}

} // namespace vt
