/*
 * Chooses the HUD's title and subtitle for the current pull, the first matching condition deciding
 * the text.
 */
#include "VellumtapeCore/StatusItem/DragHudText.h"

#include "VellumtapeCore/StatusItem/StatusItemRules.h"

#include <algorithm>

namespace vt {

DragHudText DragHudText::forDrag(const Inputs& in) {
    const auto [value, capped] = StatusItemRules::clampedSeconds(in.dy, in.bufferedSpan);
    auto span = [](double s) { return QStringLiteral("⏱ ") + StatusItemRules::format(s) + QStringLiteral(" 전부터 ~ 현재"); };
    // Practice comes before the sign-in, mode and empty-buffer texts; with nothing buffered, value
    // is 0 and the title still shows 10 seconds.
    if (in.practiceStage) return {span(std::max(value, 10.0)), SampleCoach::practiceSubtitle(*in.practiceStage)};
    if (in.signInRequired) return {QStringLiteral("로그인 필요"), QStringLiteral("메뉴에서 Google 계정으로 로그인하세요")};
    if (in.mode == RecordingMode::manualOnly)
        return {QStringLiteral("상시 녹음이 꺼져 있습니다"), QStringLiteral("메뉴의 수동 녹음으로 시작하세요")};
    // A request is at least 10 seconds, so 0 here means an empty buffer.
    if (value <= 0) return {QStringLiteral("버퍼 비어 있음"), QStringLiteral("아직 녹음된 내용이 없습니다")};
    return {span(value), capped ? RewindGestures::finishHintCapped(in.gesture) : RewindGestures::finishHint(in.gesture)};
}

} // namespace vt
