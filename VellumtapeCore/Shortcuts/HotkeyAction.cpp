/*
 * Maps the shortcut actions to the names, titles and defaults under which GlobalHotKeys and the
 * settings handle them. The name is the key throughout: registerNames registers each action under
 * it, and conflict looks the current combinations up by it, so registration has to come first for
 * a lookup to find anything. The functions keep no state of their own.
 */
#include "VellumtapeCore/Shortcuts/HotkeyAction.h"

#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"

namespace vt {

QString HotkeyActions::name(HotkeyAction action) {
    switch (action) {
    case HotkeyAction::togglePause: return QStringLiteral("togglePause");
    case HotkeyAction::uploadFile: return QStringLiteral("uploadFile");
    case HotkeyAction::showSettings: return QStringLiteral("showSettings");
    }
    // The switch has no default case, so this empty string is reached just for a value outside the
    // enumerators.
    return {};
}

QString HotkeyActions::title(HotkeyAction action) {
    switch (action) {
    case HotkeyAction::togglePause: return QStringLiteral("녹음 일시정지 / 재개");
    case HotkeyAction::uploadFile: return QStringLiteral("음성파일 직접 업로드");
    case HotkeyAction::showSettings: return QStringLiteral("설정 열기");
    }
    return {};
}

std::optional<Shortcut> HotkeyActions::defaultShortcut(HotkeyAction action) {
    if (action == HotkeyAction::togglePause)
        return Shortcut(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return std::nullopt;
}

QList<HotkeyAction> HotkeyActions::available(RecordingMode mode) {
    if (mode == RecordingMode::manualOnly) return {HotkeyAction::uploadFile, HotkeyAction::showSettings};
    return {all.begin(), all.end()};
}

QStringList HotkeyActions::allNames() {
    QStringList names;
    for (HotkeyAction a : all) names << name(a);
    return names;
}

void HotkeyActions::registerNames(GlobalHotKeys& hotKeys) {
    for (HotkeyAction a : all) hotKeys.registerName(name(a), defaultShortcut(a));
}

std::optional<QString> HotkeyActions::conflict(HotkeyAction action, const Shortcut& candidate,
                                               const GlobalHotKeys& hotKeys) {
    for (HotkeyAction other : all) {
        // The action itself is skipped, so entering the combination it already has is not reported
        // as a conflict.
        if (name(other) == name(action)) continue;
        const auto current = hotKeys.shortcut(name(other));
        // An action without a shortcut yields an empty optional and cannot collide.
        if (current && *current == candidate)
            return QStringLiteral("이미 ") + title(other) + QStringLiteral("에 쓰고 있습니다");
    }
    return std::nullopt;
}

} // namespace vt
