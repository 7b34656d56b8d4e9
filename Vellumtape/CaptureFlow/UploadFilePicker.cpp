#include "CaptureFlow/UploadFilePicker.h"

#include "CaptureFlow/CaptureController.h"

#include <QFileDialog>
#include <QPointer>

namespace vt {

void pickAudioFilesToUpload(CaptureController& capture) {
    QFileDialog dialog(nullptr, QStringLiteral("전사할 음성 파일을 고르세요. 여러 개를 고르면 이어 붙입니다."));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("업로드"));
    dialog.setNameFilter(QStringLiteral("오디오·동영상 (*.m4a *.mp3 *.wav *.aac *.mp4 *.m4v *.mov *.ogg *.oga *.opus "
                                        "*.flac *.webm *.mkv)"));
    QPointer<CaptureController> alive(&capture);
    if (dialog.exec() != QDialog::Accepted || !alive) return;
    const QList<QUrl> urls = dialog.selectedUrls();
    if (!urls.isEmpty()) capture.openExistingFiles(urls);
}

} // namespace vt
