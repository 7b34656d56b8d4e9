/*
 * Two file dialogs and the path and text helpers behind them. The first saves the debug log:
 * present() asks for a file, save() puts the header before the exported log and writes it, and a
 * failure comes back as an alert. The second asks for a folder and passes a path inside it to a
 * callback, without creating or storing anything itself. Both dialogs block until answered, and a
 * cancelled one has no effect.
 */
#include "Vellumtape/Settings/DebugLogPanel.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "Vellumtape/Settings/ErrorAlert.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "Platform/System/SystemInfo.h"
#include "Vellumtape/Widgets/KoreanFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QStandardPaths>

#include <cstring>

namespace vt {

QStringList DebugLogPanel::header(const QString& updateStatus) {
    const QString build = Config::infoPlist(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("-"));
    // Only whether the token and the client ID exist goes into the header, never their values: the
    // file is meant to be attached to a bug report.
    const bool token = Config::infoPlist(QStringLiteral("GiteaReadToken")).has_value();
    const bool clientID = Config::googleClientID().has_value();
    return {
        QStringLiteral("vellumtape 디버그 로그"),
        QStringLiteral("버전 ") + Config::versionOrDev() + QStringLiteral(" (빌드 ") + build + u')',
        QStringLiteral("설치 위치: ") + SystemInfo::installPrefix(),
        QStringLiteral("운영체제: ") + SystemInfo::osNameAndVersion(),
        QStringLiteral("업데이트 토큰 내장: ") + (token ? QStringLiteral("예") : QStringLiteral("아니오")),
        QStringLiteral("OAuth 클라이언트 주입: ") + (clientID ? QStringLiteral("예") : QStringLiteral("아니오")),
        QStringLiteral("업데이트 상태: ") + updateStatus,
        QString(),
    };
}

// Hours and minutes stand without a colon, which Windows does not allow in file names: 09:05
// becomes 0905.
QString DebugLogPanel::suggestedFileName(const QDateTime& now) {
    return QStringLiteral("vellumtape 로그 ") + now.toString(QStringLiteral("yyyy-MM-dd HHmm")) + QStringLiteral(".txt");
}

void DebugLogPanel::save(const QString& path, const QString& updateStatus) {
    const QByteArray bytes = DebugLog::shared().exportText(header(updateStatus)).toUtf8();
    try {
        writeFileAtomically(path, bytes);
    } catch (const FileSystemError& e) {
        // The system's own text for the error number is preferred; with number 0 there is none, so
        // the error's message is used. The number is passed on with the new error, which adds the
        // path to the message.
        const QString why = e.systemError() != 0 ? QString::fromLocal8Bit(std::strerror(e.systemError())) : e.message();
        throw FileSystemError(FileSystemError::copy, QStringLiteral("디버그 로그를 저장할 수 없습니다: ") + path +
                                                         QStringLiteral(" (") + why + u')')
            .causedBy(e.systemError());
    }
}

void DebugLogPanel::present(const QString& updateStatus, QWidget* parent) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder can be configured and yet not exist, so the dialog then starts in the
    // home folder.
    if (!QDir(folder).exists()) folder = QDir::homePath();
    QFileDialog dialog(parent, QStringLiteral("버그 제보에 첨부할 디버그 로그를 저장합니다"), folder,
                       QStringLiteral("텍스트 (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(suggestedFileName(QDateTime::currentDateTime()));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("저장"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("취소"));
    KoreanFileDialog::prepare(dialog);
    // The empty check is needed as well, because constFirst() requires a non-empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    try {
        save(dialog.selectedFiles().constFirst(), updateStatus);
    } catch (const Error& e) {
        ErrorAlert::show(e.message(), parent);
    }
}

// The inverse of root(): the stored path ends in the subfolder that root() adds, so its parent is
// the folder the user picked. With /a/b picked, root() gives a folder in /a/b, and the next dialog
// starts in /a/b again.
QString ArchiveLocationPanel::startFolder(const std::optional<QString>& current) {
    if (!current) return QDir::homePath();
    return QFileInfo(*current).absolutePath();
}

QString ArchiveLocationPanel::root(const QString& picked) {
    return QDir(picked).filePath(QString::fromLatin1(ArchiveStore::chosenRootName));
}

void ArchiveLocationPanel::present(const std::optional<QString>& current,
                                   const std::function<void(const QString&)>& chosen, QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("녹음 원본을 보관할 폴더를 고르세요"), startFolder(current));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("여기에 보관"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("취소"));
    KoreanFileDialog::prepare(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The callback gets the path with the subfolder added, not the picked folder itself. An empty
    // callback is allowed.
    if (chosen) chosen(root(dialog.selectedFiles().constFirst()));
}

} // namespace vt
