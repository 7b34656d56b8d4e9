/*
 * Builds the Korean sentence that says why a capture cannot start. message picks the text by kind,
 * and durationText words both the limit and the selected time in the tooLong sentence.
 */
#include "VellumtapeCore/Prepare/StartBlocker.h"

#include "VellumtapeCore/Prepare/CaptureStart.h"

#include <cmath>

namespace vt {

// Rounds to whole seconds first, then cuts down to whole minutes: 59.5 gives "1분", 119 still "1분",
// 5400 "1시간 30분" and 7259 "2시간".
QString StartBlocker::durationText(double seconds) {
    const long long n = std::llround(seconds); // halves away from zero
    if (n <= 59) return QStringLiteral("%1초").arg(n);
    if (n < 3600) return QStringLiteral("%1분").arg(n / 60);
    const long long h = n / 3600;
    const long long m = (n / 60) % 60;
    if (m == 0) return QStringLiteral("%1시간").arg(h);
    return QStringLiteral("%1시간 %2분").arg(h).arg(m);
}

QString StartBlocker::message() const {
    switch (kind_) {
    case Kind::noChannelSelected:
        return QStringLiteral("전사할 채널을 하나 이상 선택하세요.");
    case Kind::tooLong:
        return QStringLiteral("한 번에 ") + durationText(CaptureStart::maxDuration) + QStringLiteral("까지 전사할 수 있습니다 (")
               + durationText(seconds_) + QStringLiteral("). 나눠서 올려주세요.");
    case Kind::selectedChannelsSilent:
        break;
    }
    const QString base = QStringLiteral("선택한 채널이 전부 무음입니다. 마이크가 음소거되어 있거나 입력 장치가 엉뚱한 것으로 "
                                        "선택돼 있는지 확인하세요.");
    // Without another stream that has signal there is nothing to suggest, so the advice to tick
    // one is left off.
    if (names_.isEmpty()) return base;
    QStringList labels;
    for (const QString& name : names_)
        labels << (name == QLatin1String("mic") ? QStringLiteral("마이크") : QStringLiteral("스피커"));
    return base + QLatin1Char(' ') + labels.join(QChar(0x00B7)) + QStringLiteral("를 체크하면 전사할 수 있습니다.");
}

} // namespace vt
