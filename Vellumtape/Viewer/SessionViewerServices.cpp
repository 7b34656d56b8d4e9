#include "Viewer/SessionViewerServices.h"

#include "AppSupport/UsageStats.h"
#include "Audio/QtSessionPlayer.h"
#include "Session/SessionModel.h"

namespace vt {

void SessionViewerServices::install() {
    SessionServices& services = SessionServices::shared();
    services.makePlayer = QtSessionPlayer::factory();
    services.recordUsage = [](UsageEventKind kind, const std::optional<QString>& jobId, const UsageAttrs& attrs) {
        UsageStats::record(kind, jobId, attrs);
    };
}

} // namespace vt
