#include "Slack/SlackDesktop.h"

#include "Auth/DesktopOpener.h"
#include "Config/Config.h"
#include "Logging/DebugLog.h"
#include "Slack/SlackDebriefUpload.h"
#include "Slack/SlackUserAuth.h"


namespace vt {

std::shared_ptr<DebriefUpload> makeDesktopDebriefUpload() {
    // The sign-in waits for the redirect whether or not a browser came up.
    SlackUserAuth::shared().setBrowserOpener([](const QUrl& url) { openInDesktop(url); });
    return std::make_shared<SlackDebriefUpload>(SlackUserAuth::shared(), Config::tessavinMemberID(),
                                                [](const QUrl& link) { return openInDesktop(link); });
}

} // namespace vt
