#include "Vellumtape/CaptureFlow/UploadFilePicker.h"

#include "VellumtapeCore/CaptureRoad/PrepareWindowPresenter.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/Widgets/KoreanFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace vt {

namespace {

// The folder of the last upload, else the user's music folder, else the home folder: never
// the folder the program happens to run in.
QString startFolder(const Preferences& preferences) {
    const auto usable = [](const QString& folder) { return !folder.isEmpty() && QFileInfo(folder).isDir(); };
    const QString last = preferences.stringOr(QString::fromLatin1(uploadFolderKey));
    if (usable(last)) return last;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (usable(music) && QDir(music) != QDir::home()) return music;
    return QDir::homePath();
}

} // namespace

void pickAudioFilesToUpload(PrepareWindowPresenter& capture) {
    // One dialog: asked again (the hot key pressed twice), the open one comes forward.
    static QPointer<QFileDialog> open;
    if (open) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    QFileDialog dialog(nullptr, QStringLiteral("전사할 음성 파일을 고르세요. 여러 개를 고르면 이어 붙입니다."),
                       startFolder(capture.preferences()));
    open = &dialog;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("업로드"));
    dialog.setNameFilter(QStringLiteral("오디오·동영상 (*.m4a *.mp3 *.wav *.aac *.mp4 *.m4v *.mov *.ogg *.oga *.opus "
                                        "*.flac *.webm *.mkv)"));
    KoreanFileDialog::prepare(dialog);
    QPointer<PrepareWindowPresenter> alive(&capture);
    if (dialog.exec() != QDialog::Accepted || !alive) return;
    const QList<QUrl> urls = dialog.selectedUrls();
    if (urls.isEmpty()) return;
    capture.preferences().set(QString::fromLatin1(uploadFolderKey), QFileInfo(urls.constFirst().toLocalFile()).absolutePath());
    capture.openExistingFiles(urls);
}

} // namespace vt
