#include "Vellumtape/Viewer/SessionViewerServices.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Vellumtape/Support/AppServices.h"
#include "VellumtapeCore/Usage/UsageStats.h"
#include "Platform/Audio/QtSessionPlayer.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Session/SpeakerDraftPrompt.h"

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
