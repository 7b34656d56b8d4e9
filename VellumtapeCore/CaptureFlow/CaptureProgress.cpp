/*
 * Picks the Korean summary and detail texts for a capture's step; a step that is not extracting
 * gets the uploading texts.
 */
#include "VellumtapeCore/CaptureFlow/CaptureProgress.h"

namespace vt {

QString CaptureProgress::summary() const {
    return step_ == extracting ? QStringLiteral("녹음 구간을 잘라내는 중…") : QStringLiteral("전사 서버로 보내는 중…");
}

QString CaptureProgress::detail() const {
    return step_ == extracting ? QStringLiteral("고른 구간만 잘라내 하나의 파일로 만듭니다.")
                               : QStringLiteral("전사 서버가 가져갈 수 있게 내 Drive에 잠시 올립니다. 끝나면 곧바로 회수합니다.");
}

} // namespace vt
