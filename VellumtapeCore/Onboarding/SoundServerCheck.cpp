/*
 * Probes the backend by opening the microphone and then the system output, and turns the outcomes
 * into the permission page's flags.
 */
#include "VellumtapeCore/Onboarding/SoundServerCheck.h"

#include "VellumtapeCore/Recorder/CaptureBackend.h"

namespace vt {

OnboardingModel::Permissions SoundServerCheck::check(CaptureBackend& backend) {
    OnboardingModel::Permissions result;
    // Three outcomes: no value means it opened, an empty string means no stream and no reason, and
    // other text is the error's message.
    auto opens = [&](CaptureBackend::Endpoint endpoint) -> std::optional<QString> {
        try {
            auto stream = backend.open(endpoint, {});
            if (!stream) return QString();
            return std::nullopt;
        } catch (const RecorderError& error) {
            return error.message();
        }
    };
    if (!backend.microphoneAccess() || backend.unusableInputReason()) return result;
    result.mic = !opens(CaptureBackend::Endpoint::microphone).has_value();
    // The system output is not tried without a microphone, so system stays false untested.
    if (!result.mic) return result;
    const auto systemFailure = opens(CaptureBackend::Endpoint::systemOutput);
    result.system = !systemFailure.has_value();
    if (systemFailure && !systemFailure->isEmpty()) result.detail = systemFailure;
    return result;
}

} // namespace vt
