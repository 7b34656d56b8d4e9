#include "Slack/SlackDesktop.h"

#include "Auth/DesktopOpener.h"
#include "Config/Config.h"
#include "Logging/DebugLog.h"
#include "Slack/SlackDebriefUpload.h"
#include "Slack/SlackUserAuth.h"


namespace vt {

std::shared_ptr<DebriefUpload> makeDesktopDebriefUpload() {
    // A desktop that cannot open the sign-in page ends the sign-in at once with that reason.
    SlackUserAuth::shared().setBrowserOpener([](const QUrl& url, std::function<void()> failed) {
        openInDesktop(url, [failed = std::move(failed)](bool opened) {
            if (!opened && failed) failed();
        });
    });
    return std::make_shared<SlackDebriefUpload>(SlackUserAuth::shared(), Config::tessavinMemberID(),
                                                [](const QUrl& link) { return openInDesktop(link); });
}

} // namespace vt
