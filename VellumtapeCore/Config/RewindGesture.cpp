/*
 * Chooses the Korean texts that teach the rewind, by the gesture in use and the direction the
 * pointer travels. Nothing is kept between calls, so a caller has to ask again when the gesture or
 * the direction changes.
 */
#include "VellumtapeCore/Config/RewindGesture.h"

namespace vt {

// The texts name the way away from the panel: down from one at the top, up from one at
// the bottom (as the rewind's own feedback does).
QString RewindGestures::modeDescription(RewindGesture gesture, bool upwards) {
    // Click is the only value tested, here and in the functions below; anything else gets the drag
    // wording.
    if (gesture == RewindGesture::click)
        return upwards ? QStringLiteral("최근 3시간을 늘 담아 둡니다. 아이콘을 한 번 누르고 위로 올려 다시 누르면 되감습니다.")
                       : QStringLiteral("최근 3시간을 늘 담아 둡니다. 아이콘을 한 번 누르고 아래로 내려 다시 누르면 되감습니다.");
    return upwards ? QStringLiteral("최근 3시간을 늘 담아 둡니다. 아이콘을 누른 채 위로 끌어서 되감습니다.")
                   : QStringLiteral("최근 3시간을 늘 담아 둡니다. 아이콘을 누른 채 아래로 끌어서 되감습니다.");
}

QString RewindGestures::practiceTitle(RewindGesture gesture, bool upwards) {
    if (gesture == RewindGesture::click)
        return upwards ? QStringLiteral("아이콘을 한 번 누르고, 위로 올려 다시 누르세요")
                       : QStringLiteral("아이콘을 한 번 누르고, 아래로 내려 다시 누르세요");
    return upwards ? QStringLiteral("눌러서 위로 드래그하세요") : QStringLiteral("눌러서 아래로 드래그하세요");
}

QString RewindGestures::practiceSubtitle(RewindGesture gesture, bool upwards) {
    if (gesture == RewindGesture::click)
        return upwards ? QStringLiteral("위로 멀리 올려서 누를수록 더 이전부터 전사합니다")
                       : QStringLiteral("아래로 멀리 내려서 누를수록 더 이전부터 전사합니다");
    // The drag wording names no direction, so upwards makes a difference only for click.
    return QStringLiteral("길게 드래그할수록 더 이전부터 전사합니다");
}

QString RewindGestures::finishHint(RewindGesture gesture) {
    return gesture == RewindGesture::click ? QStringLiteral("한 번 더 누르면 구간을 확인합니다")
                                           : QStringLiteral("놓으면 구간을 확인합니다");
}

QString RewindGestures::finishHintCapped(RewindGesture gesture) {
    // Built on finishHint so the two cannot drift apart: for drag it gives "버퍼 최대치입니다 · 놓으면 구간을
    // 확인합니다".
    return QStringLiteral("버퍼 최대치입니다 · ") + finishHint(gesture);
}

} // namespace vt
