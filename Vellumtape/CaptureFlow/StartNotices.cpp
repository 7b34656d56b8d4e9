/*
 * Turns three signals of a StartRecovery into notice boxes with Korean text. follow() makes the
 * connections, and the show functions are static and share no state, so each can also be called
 * directly.
 */
#include "Vellumtape/CaptureFlow/StartNotices.h"

#include "Vellumtape/Prepare/NoticeBox.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"

#include <algorithm>

namespace vt {

void StartNotices::follow(StartRecovery& recovery) {
    // The recovery is also the receiver context, so the connections end with it and need no
    // disconnecting.
    QObject::connect(&recovery, &StartRecovery::setAside, &recovery, &StartNotices::showSetAside);
    // The signal's first argument is dropped here. Lost comes before chosen on both sides, and
    // swapping the two doubles would still compile.
    QObject::connect(&recovery, &StartRecovery::audioAgedOut, &recovery,
                     [](const QString&, const QDateTime& start, double lost, double chosen) { showAgedOut(start, lost, chosen); });
    QObject::connect(&recovery, &StartRecovery::unsavedFiles, &recovery, &StartNotices::showUnsaved);
}

void StartNotices::showSetAside(const QList<StartRecovery::SetAsideCapture>& captures, const QString& folder) {
    const bool anyAudio = std::any_of(captures.begin(), captures.end(), [](const auto& c) { return c.audio; });
    NoticeBox::show(nullptr,
                    anyAudio ? QStringLiteral("읽을 수 없는 녹음을 따로 두었습니다")
                             : QStringLiteral("읽을 수 없는 녹음 기록을 따로 두었습니다"),
                    StartRecovery::setAsideText(captures, folder), true);
}

void StartNotices::showAgedOut(const QDateTime& captureStart, double lostSeconds, double chosenSeconds) {
    const QString when = captureStart.toLocalTime().toString(QStringLiteral("M월 d일 HH:mm"));
    // The text names the chosen length before the lost one, the reverse of the parameters: %2
    // takes chosenSeconds and %3 lostSeconds.
    NoticeBox::show(nullptr, QStringLiteral("녹음 앞부분이 그사이 지워졌습니다"),
                    QStringLiteral("중단됐던 %1 회의의 오디오를 다시 만들고 있습니다. 고른 %2 가운데 앞쪽 %3 녹음은 "
                                   "프로그램이 끝나 있는 사이 보관 기간이 지나 지워져서, 남은 부분만 전사합니다.")
                        .arg(when, PrepareModel::durationText(chosenSeconds), PrepareModel::durationText(lostSeconds)),
                    true);
}

void StartNotices::showUnsaved(const QList<StartRecovery::UnsavedFile>& files) {
    NoticeBox::show(nullptr, QStringLiteral("저장하지 못한 오디오 파일이 있습니다"), StartRecovery::unsavedText(files), true);
}

} // namespace vt
