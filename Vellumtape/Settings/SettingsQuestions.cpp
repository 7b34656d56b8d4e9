#include "Vellumtape/Settings/SettingsQuestions.h"

#include "VellumtapeCore/Config/ManualOnlyWords.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QString>

namespace vt {

bool SettingsQuestions::confirmManualOnly(QWidget* parent) {
    return askToConfirm(parent, QStringLiteral("수동 녹음만으로 바꿀까요?"), ManualOnlyWords::switchQuestion(),
                        QStringLiteral("바꾸기"));
}

bool SettingsQuestions::confirmDesktopRoute(QWidget* parent) {
    return askToConfirm(parent, QStringLiteral("GNOME 단축키로 등록할까요?"),
                        QStringLiteral("GNOME 설정 → 키보드 → 사용자 지정 단축키에 이 프로그램의 단축키를 추가합니다. "
                                       "그러면 어느 앱에 포커스가 있어도 동작합니다. 여기서 언제든 해제할 수 있습니다."),
                        QStringLiteral("등록"));
}

SettingsQuestions& SettingsQuestions::modal() {
    static SettingsQuestions questions;
    return questions;
}

} // namespace vt
