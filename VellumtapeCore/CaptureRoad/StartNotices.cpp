/*
 * Turns three signals of the start recovery into notices, each a title and a text, and hands them
 * to the teller given to follow(). Each signal has its own function for the wording, which needs
 * no recovery object.
 */
#include "VellumtapeCore/CaptureRoad/StartNotices.h"

#include "VellumtapeCore/Prepare/PrepareModel.h"

#include <algorithm>
#include <utility>

namespace vt {

void StartNotices::follow(StartRecovery& recovery, NoticeTeller tell) {
    // The recovery is also the context object, so the connections end with it.
    QObject::connect(&recovery, &StartRecovery::setAside, &recovery,
                     [tell](const QList<StartRecovery::SetAsideCapture>& captures, const QString& folder) {
                         tell(setAside(captures, folder));
                     });
    QObject::connect(&recovery, &StartRecovery::audioAgedOut, &recovery,
                     [tell](const QString&, const QDateTime& start, double lost, double chosen) {
                         tell(agedOut(start, lost, chosen));
                     });
    // Only this last connection may move `tell`; the two above copy it.
    QObject::connect(&recovery, &StartRecovery::unsavedFiles, &recovery,
                     [tell = std::move(tell)](const QList<StartRecovery::UnsavedFile>& files) { tell(unsaved(files)); });
}

Notice StartNotices::setAside(const QList<StartRecovery::SetAsideCapture>& captures, const QString& folder) {
    // One capture with audio is enough for the title about recordings; the other is for when none
    // has any.
    const bool anyAudio = std::any_of(captures.begin(), captures.end(), [](const auto& c) { return c.audio; });
    return {anyAudio ? QStringLiteral("읽을 수 없는 녹음을 따로 두었습니다")
                     : QStringLiteral("읽을 수 없는 녹음 기록을 따로 두었습니다"),
            StartRecovery::setAsideText(captures, folder)};
}

Notice StartNotices::agedOut(const QDateTime& captureStart, double lostSeconds, double chosenSeconds) {
    const QString when = captureStart.toLocalTime().toString(QStringLiteral("M월 d일 HH:mm"));
    return {QStringLiteral("녹음 앞부분이 그사이 지워졌습니다"),
            QStringLiteral("중단됐던 %1 회의의 오디오를 다시 만들고 있습니다. 고른 %2 가운데 앞쪽 %3 녹음은 "
                           "프로그램이 끝나 있는 사이 보관 기간이 지나 지워져서, 남은 부분만 전사합니다.")
                .arg(when, PrepareModel::durationText(chosenSeconds), PrepareModel::durationText(lostSeconds))};
}

Notice StartNotices::unsaved(const QList<StartRecovery::UnsavedFile>& files) {
    return {QStringLiteral("저장하지 못한 오디오 파일이 있습니다"), StartRecovery::unsavedText(files)};
}

} // namespace vt
