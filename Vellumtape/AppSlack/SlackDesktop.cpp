#include "AppSlack/SlackDesktop.h"

#include "Auth/DesktopOpener.h"
#include "Config/Config.h"
#include "Logging/DebugLog.h"
#include "Slack/SlackDebriefUpload.h"
#include "Slack/SlackUserAuth.h"


namespace vt {

std::shared_ptr<DebriefUpload> makeDesktopDebriefUpload() {
    // A desktop that cannot open the sign-in page ends the sign-in at once with that reason.
    SlackUserAuth::shared().setBrowserOpener(&openInDesktopOrTell);
    return std::make_shared<SlackDebriefUpload>(SlackUserAuth::shared(), Config::tessavinMemberID(),
                                                [](const QUrl& link) { return openInDesktop(link); });
}

} // namespace vt
