#include "Slack/SlackDesktop.h"

#include "Config/Config.h"
#include "Logging/DebugLog.h"
#include "Slack/SlackDebriefUpload.h"
#include "Slack/SlackUserAuth.h"

#include <QDesktopServices>

namespace vt {

std::shared_ptr<DebriefUpload> makeDesktopDebriefUpload() {
    SlackUserAuth::shared().setBrowserOpener([](const QUrl& url) {
        // The sign-in waits for the redirect whether or not a browser came up.
        if (!QDesktopServices::openUrl(url)) DebugLog::shared().record(QStringLiteral("브라우저를 열지 못했습니다"));
    });
    return std::make_shared<SlackDebriefUpload>(SlackUserAuth::shared(), Config::tessavinMemberID(),
                                                [](const QUrl& link) { return QDesktopServices::openUrl(link); });
}

} // namespace vt
