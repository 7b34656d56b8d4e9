/*
 * Supplies the Korean texts that tell the user where the icon is, chosen by the host. The short
 * lines come from one table per host through wordsFor(), while the help lines are put together in
 * missingHelp(). The gnome flag matters only for a floating icon, where it changes the location
 * line and the advice.
 */
#include "VellumtapeCore/Onboarding/IconPlace.h"

namespace vt {

namespace {

// What the pages say of one host.
struct Words {
    const char16_t* where;
    const char16_t* pointer;
    const char16_t* missingLink;
    const char16_t* pictureName;
};

// The tables are function statics, so the returned reference stays valid after the call.
const Words& wordsFor(IconPlace::Host host) {
    static const Words tray{u"아이콘은 패널의 트레이, 시계 옆에 있습니다", u"패널의 트레이에 있는 이 아이콘입니다",
                            u"트레이에 아이콘이 안 보이나요?", u"아이콘이 패널의 트레이, 시계 옆에 놓인 모습"};
    static const Words gnomeBar{u"아이콘은 상단 표시줄 오른쪽 끝, 시스템 메뉴 옆에 있습니다",
                                u"상단 표시줄 오른쪽 끝에 있는 이 아이콘입니다", u"상단 표시줄에 아이콘이 안 보이나요?",
                                u"아이콘이 상단 표시줄 오른쪽 끝, 시스템 메뉴 옆에 놓인 모습"};
    static const Words floating{u"트레이가 없어 아이콘은 화면 오른쪽 위에 떠 있습니다", u"화면 오른쪽 위에 떠 있는 이 아이콘입니다",
                                u"아이콘이 안 보이나요?", u"아이콘이 화면 오른쪽 위에 따로 떠 있는 모습"};
    switch (host) {
    case IconPlace::Host::tray: return tray;
    case IconPlace::Host::gnomeBar: return gnomeBar;
    // Floating leaves the switch and shares the return below, which also gives a value outside the
    // enum a text.
    case IconPlace::Host::floating: break;
    }
    return floating;
}

const QString trayHint = QStringLiteral("트레이를 쓰는 패널이라면 패널 설정에서 트레이(시스템 트레이·알림 영역)를 켜 주세요.");
const QString gnomeExtension =
    QStringLiteral("GNOME에서는 AppIndicator 확장(gnome-shell-extension-appindicator)이 켜져 있으면 아이콘이 상단 표시줄 "
                   "오른쪽 끝에 들어가고, 꺼져 있으면 상단 표시줄 아래 오른쪽에 따로 떠 있습니다.");

} // namespace

QString IconPlace::where() const {
    // On GNOME the floating icon hangs below the top bar, so the table's general line is replaced
    // by one that names the bar.
    if (host == Host::floating && gnome)
        return QStringLiteral("트레이가 없어 아이콘은 상단 표시줄 아래, 화면 오른쪽 위에 떠 있습니다");
    return QString::fromUtf16(wordsFor(host).where);
}

QString IconPlace::pointer() const { return QString::fromUtf16(wordsFor(host).pointer); }

QString IconPlace::missingLink() const { return QString::fromUtf16(wordsFor(host).missingLink); }

QString IconPlace::pictureName() const { return QString::fromUtf16(wordsFor(host).pictureName); }

QStringList IconPlace::missingHelp() const {
    switch (host) {
    case Host::tray:
        return {QStringLiteral("패널에 트레이(알림 영역)가 있으면 아이콘은 그 안에, 없으면 화면 오른쪽 위에 따로 떠 있습니다."),
                trayHint};
    case Host::gnomeBar: return {gnomeExtension};
    case Host::floating: break;
    }
    // The conditional binds more loosely than +, so the added sentence about moving into the tray
    // follows trayHint only; GNOME gets the extension text alone.
    return {QStringLiteral("트레이가 없는 동안 아이콘은 다른 창들 위, 화면 오른쪽 위에 따로 떠 있습니다."),
            gnome ? gnomeExtension : trayHint + QStringLiteral(" 그러면 아이콘이 트레이로 들어갑니다.")};
}

} // namespace vt
