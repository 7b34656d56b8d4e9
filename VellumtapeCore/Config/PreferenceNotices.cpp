#include "VellumtapeCore/Config/PreferenceNotices.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Support/AppPaths.h"

#include <utility>

namespace vt {

PreferenceNotices::PreferenceNotices(Preferences& preferences, NoticeTeller tell, QObject* parent)
    : QObject(parent), preferences_(preferences), tell_(std::move(tell)) {}

void PreferenceNotices::start() {
    // Read before anything could write it: what it held is kept, and the user hears of it
    // above the windows of the start. A file damaged while the program runs is told of then.
    tellUnreadable();
    connect(&preferences_, &Preferences::unreadableFound, this, &PreferenceNotices::tellUnreadable,
            Qt::QueuedConnection);
    // A settings file that is not a file is told of at the start; a change that does not
    // reach the disk, when it is made.
    tellUnsaved();
    connect(&preferences_, &Preferences::saveFailed, this, &PreferenceNotices::tellUnsaved, Qt::QueuedConnection);
}

void PreferenceNotices::tellUnsaved() {
    const std::optional<Preferences::SaveFailure> failure = preferences_.takeSaveFailure();
    if (!failure) return;
    if (failure->inTheWay) {
        tell_({QStringLiteral("설정 파일 자리에 파일이 아닌 것이 있습니다"),
               QStringLiteral("설정 파일(vellumtape.json) 자리에 있는 것은 파일이 아니라 %1입니다. 건드리지 "
                              "않고 그대로 두었고, 기본 설정으로 시작했습니다.\n그것이 그 자리에 있는 동안 "
                              "바꾼 설정은 이번 실행에만 쓰이고 저장되지 않습니다. 치우거나 옮긴 뒤 설정을 "
                              "바꾸면 그때부터 저장됩니다.\n자리: %2")
                   .arg(failure->why, AppPaths::shown(failure->file))});
        return;
    }
    tell_({QStringLiteral("설정을 저장하지 못했습니다"),
           QStringLiteral("바꾼 설정을 설정 파일에 저장하지 못했습니다: %1.\n이번 실행에는 바꾼 대로 쓰이지만, "
                          "다시 시작하면 저장된 설정으로 돌아갑니다. 까닭을 고친 뒤 설정을 하나 바꾸면 그동안 "
                          "바꾼 설정이 함께 저장됩니다.\n파일: %2")
               .arg(failure->why, AppPaths::shown(failure->file))});
}

void PreferenceNotices::tellUnreadable() {
    const std::optional<Preferences::Unreadable> found = preferences_.takeUnreadable();
    if (!found) return;
    // The same bytes, kept in the same copy, are told once in a run however often they are read.
    const QString key = found->file + u'\n' + (found->copy.isEmpty() ? found->place : found->copy);
    if (toldUnreadable_.contains(key)) return;
    toldUnreadable_.insert(key);
    const QString kept =
        found->copy.isEmpty()
            ? QStringLiteral("읽지 못한 내용의 사본을 남기지 못해 설정 파일은 건드리지 않고 그대로 두었습니다. 그동안 "
                             "바꾼 설정은 저장되지 않습니다.")
            : QStringLiteral("읽지 못한 원래 내용은 지우지 않고 아래 사본으로 남겼습니다. 프로그램을 끝낸 뒤 고쳐 "
                             "vellumtape.json 자리에 되돌리면 그 설정이 다시 쓰입니다.");
    QString text = QStringLiteral("설정 파일(vellumtape.json)이 %1에서 깨져 있어 읽을 수 없고, 그 안의 설정 대신 기본 설정을 씁니다. "
                                  "손으로 고치다 괄호나 따옴표, 쉼표가 빠졌을 수 있습니다.\n%2\n%3\n파일: %4")
                       .arg(found->place, kept,
                            preferences_.fileUnreadable()
                                ? QStringLiteral("설정 파일이 이대로 있는 동안에는 시작할 때마다 알려 드립니다.")
                                : QStringLiteral("설정 파일은 그 자리에 기본 설정으로 새로 저장했습니다."),
                            AppPaths::shown(found->file));
    if (!found->copy.isEmpty()) text += QStringLiteral("\n사본: ") + AppPaths::shown(found->copy);
    tell_({QStringLiteral("설정 파일을 읽을 수 없습니다"), text});
}

} // namespace vt
