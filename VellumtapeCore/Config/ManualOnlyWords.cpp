/*
 * Builds the Korean texts about manual-only recording in two wordings, chosen by a flag that
 * defaults to what the session's environment says.
 */
#include "VellumtapeCore/Config/ManualOnlyWords.h"

#include <QByteArrayList>

namespace vt {

bool ManualOnlyWords::gnomeDesktop() {
    // The variable may list several names, each compared whole and without regard to case:
    // "ubuntu:GNOME" matches, "GNOME-Classic" alone does not, and an unset variable gives false.
    for (const QByteArray& name : qgetenv("XDG_CURRENT_DESKTOP").split(':'))
        if (name.compare("GNOME", Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString ManualOnlyWords::cardDescription(bool gnome) {
    return gnome ? QStringLiteral("마이크를 열어 두지 않습니다. 상태 아이콘은 없고, 수동 녹음 창이 앱 창으로 떠서 "
                                  "현재 활동 화면과 Alt+Tab에서 찾을 수 있습니다.")
                 : QStringLiteral("마이크를 열어 두지 않습니다. 트레이 아이콘은 없고, 수동 녹음 창이 작업 "
                                  "표시줄에 앱으로 뜹니다.");
}

QString ManualOnlyWords::switchQuestion(bool gnome) {
    // Both variants end in a space because the shared sentence is joined on directly.
    return (gnome ? QStringLiteral("상태 아이콘이 사라지고 수동 녹음 창이 현재 활동 화면과 Alt+Tab에서 찾는 앱 창이 됩니다. ")
                  : QStringLiteral("트레이 아이콘이 사라지고 수동 녹음 창이 작업 표시줄의 앱 창이 됩니다. ")) +
           QStringLiteral("되돌리려면 수동 녹음 창의 [vellumtape 설정] → 녹음 방식에서 상시 녹음을 고르세요.");
}

QString ManualOnlyWords::whatsNew(bool gnome) {
    return gnome ? QStringLiteral("\"수동 녹음만\"을 고르면 마이크를 열어 두지 않고 상태 아이콘 없이 앱 창으로 삽니다 "
                                  "(현재 활동 화면·Alt+Tab)")
                 : QStringLiteral("\"수동 녹음만\"을 고르면 마이크를 열어 두지 않고 트레이 아이콘 없이 작업 표시줄의 창으로 삽니다");
}

} // namespace vt
