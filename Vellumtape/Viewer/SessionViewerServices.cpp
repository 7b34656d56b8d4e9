/*
 * Fills the shared session services with a player factory, a usage recorder and a source of
 * speaker drafts, all backed by the application's own services.
 */
#include "Vellumtape/Viewer/SessionViewerServices.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Vellumtape/Support/AppServices.h"
#include "VellumtapeCore/Usage/UsageStats.h"
#include "Platform/Audio/QtSessionPlayer.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Session/SpeakerDraftPrompt.h"

namespace vt {
namespace {

// The account's id token on the workflow server's drafts, under the preferences' switch.
class AppSessionQuestions : public SessionQuestions {
public:
    AppSessionQuestions(GoogleAuth* account, Preferences* preferences) : account_(account), preferences_(preferences) {}

    SpeakerDraftClient draftClient() const override {
        // The callback captures the account and not this object, so the client may outlive it,
        // though not the account. The token is fetched whenever the client calls back, not fixed
        // when the client is made.
        GoogleAuth* account = account_;
        return SpeakerDraftClient(Config::n8nBaseURL(), SpeakerDraftClient::Timing{},
                                  [account] { return account->idTokenForHeader(); });
    }
    bool speakerDraftEnabled() const override { return SpeakerDraftSettings::isEnabled(*preferences_); }

private:
    GoogleAuth* account_;
    Preferences* preferences_;
};

} // namespace

void SessionViewerServices::install(const AppServices& services) {
    SessionServices& session = SessionServices::shared();
    session.makePlayer = QtSessionPlayer::factory(services.media, services.decoding);
    session.recordUsage = [](UsageEventKind kind, const std::optional<QString>& jobId, const UsageAttrs& attrs) {
        UsageStats::record(kind, jobId, attrs);
    };
    // The addresses of the account and the preferences are kept, so both must live as long as the
    // installed services.
    session.questions = std::make_shared<AppSessionQuestions>(&services.account, &services.preferences);
}

} // namespace vt
