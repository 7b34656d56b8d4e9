#include "Viewer/SessionViewerServices.h"

#include "Accounts/GoogleAuth.h"
#include "AppSupport/AppServices.h"
#include "Usage/UsageStats.h"
#include "Audio/QtSessionPlayer.h"
#include "Config/Config.h"
#include "Session/SessionModel.h"
#include "Session/SpeakerDraftPrompt.h"

namespace vt {

void SessionViewerServices::install(const AppServices& services) {
    SessionServices& session = SessionServices::shared();
    session.makePlayer = QtSessionPlayer::factory(services.media, services.decoding);
    session.recordUsage = [](UsageEventKind kind, const std::optional<QString>& jobId, const UsageAttrs& attrs) {
        UsageStats::record(kind, jobId, attrs);
    };
    GoogleAuth* account = &services.account;
    session.draftClient = [account] {
        return SpeakerDraftClient(Config::n8nBaseURL(), SpeakerDraftClient::Timing{},
                                  [account] { return account->idTokenForHeader(); });
    };
    Preferences* preferences = &services.preferences;
    session.speakerDraftEnabled = [preferences] { return SpeakerDraftSettings::isEnabled(*preferences); };
}

} // namespace vt
