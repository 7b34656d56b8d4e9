#include "CaptureFlow/CaptureController.h"

#include "CaptureFlow/CaptureControllerInternal.h"
#include "Accounts/GoogleAuth.h"
#include "AppSupport/AppServices.h"
#include "Config/Preferences.h"
#include "Audio/FfmpegAudioDecoder.h"
#include "Audio/FfmpegAudioMedia.h"
#include "CaptureFlow/RangeWindowAdapter.h"
#include "CaptureFlow/SessionWindowAdapter.h"
#include "CaptureFlow/WorkingFolders.h"
#include "Slack/SlackDesktop.h"
#include "Recorder/RecordingCoordinator.h"
#include "Directory/DirectoryService.h"
#include "Audio/QtPreviewPlayback.h"
#include "Support/SafeFile.h"
#include "Widgets/WindowSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>

namespace vt {

const QString CaptureController::captureFileName = QStringLiteral("capture.m4a");
const QString CaptureController::silenceText = QStringLiteral(
    "녹음된 구간이 전부 무음입니다. 전사를 건너뛰었습니다.\n\n마이크가 음소거되어 있거나(외장 마이크의 뮤트 버튼 포함) "
    "입력 장치가 엉뚱한 것으로 선택돼 있는지 확인하세요.");

const QString CaptureController::agedOutText = QStringLiteral(
    "이 캡처의 녹음은 프로그램이 끝나 있는 사이 보관 기간이 지나 지워졌습니다. 오디오를 다시 만들 수 없어 전사하지 "
    "않았습니다.");

CaptureController::ManualResultError::ManualResultError(Code code)
    : Error(QStringLiteral("녹음된 것이 없습니다. 너무 짧게 끝났거나 파일을 쓰지 못했습니다.")), code_(code) {}

namespace {

std::function<void(const QString&)>& errorPresenter() {
    static std::function<void(const QString&)> presenter;
    return presenter;
}

// What every range window of the controller shares: the people directory and the
// preview's sound output.
RangeWindowAdapter::Services rangeWindowServices(const CaptureController::Options& options) {
    RangeWindowAdapter::Services services;
    services.directory = &DirectoryService::shared();
    services.output = std::make_shared<QtPreviewPlaybackFactory>(*options.decoding);
    return services;
}

} // namespace

CaptureController::CaptureController(RecordingCoordinator& coordinator, QObject* parent)
    : CaptureController(coordinator, Options{}, parent) {}

CaptureController::CaptureController(RecordingCoordinator& coordinator, Options options, QObject* parent)
    : QObject(parent), coordinator_(&coordinator), options_(std::move(options)),
      drive_(std::make_shared<DriveClient>(options_.auth ? *options_.auth : GoogleAuth::shared(), options_.driveApiBase)),
      calendar_(options_.auth ? *options_.auth : GoogleAuth::shared(), options_.driveApiBase),
      transcription_(options_.transcription ? *options_.transcription : TranscriptionClient()),
      pendingStore_(options_.pendingStore ? *options_.pendingStore : PendingStore()) {
    if (!options_.auth) options_.auth = &GoogleAuth::shared();
    if (!options_.media) options_.media = &FfmpegAudioMedia::shared();
    if (!options_.decoding) options_.decoding = &FfmpegAudioDecoder::shared();
    if (!options_.makeSessionWindow)
        options_.makeSessionWindow = SessionWindowAdapter::factory({Preferences::shared(), *options_.auth, *options_.media, {}});
    if (!options_.makePrepareWindow) options_.makePrepareWindow = RangeWindowAdapter::factory(rangeWindowServices(options_));
    if (!options_.debriefUpload) options_.debriefUpload = makeDesktopDebriefUpload();
}

CaptureController::~CaptureController() = default;

double CaptureController::now() const {
    return options_.now ? options_.now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString CaptureController::sessionsRoot() const { return coordinator_->store().sessionsDirectory(); }

bool CaptureController::removeWorkingFolder(const QString& id) const { return WorkingFolders(sessionsRoot()).remove(id); }

void CaptureController::setBusy(bool busy) {
    const int before = busyCount_;
    busyCount_ += busy ? 1 : -1;
    if (busyCount_ < 0) busyCount_ = 0;
    if ((before == 0) != (busyCount_ == 0)) emit busyChanged(busyCount_ > 0);
}

// MARK: activation policy and the error alert

void CaptureController::syncActivationPolicy() {
    const bool regular = !sessions_.isEmpty() || prepare_ || isManualWindowOpen() || isSettingsOpen() || isDockOnly();
    const ActivationPolicy wanted = regular ? ActivationPolicy::regular : ActivationPolicy::accessory;
    if (wanted == policy_) return;
    policy_ = wanted;
    if (onActivationPolicyChanged) onActivationPolicyChanged(wanted);
}

void CaptureController::setErrorPresenter(std::function<void(const QString&)> presenter) {
    errorPresenter() = std::move(presenter);
}

void CaptureController::showError(const std::exception& error) {
    showError(Error::describe(error));
}

void CaptureController::showError(const QString& description) {
    if (errorPresenter()) {
        errorPresenter()(description);
        return;
    }
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("vellumtape 오류"));
    box.setTextFormat(Qt::PlainText);
    setPlainInformativeText(box, description);
    box.addButton(QStringLiteral("닫기"), QMessageBox::AcceptRole);
    QPushButton* copy = box.addButton(QStringLiteral("오류 복사하고 닫기"), QMessageBox::ActionRole);
    box.activateWindow();
    box.exec();
    if (box.clickedButton() == copy) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(description);
    }
}

} // namespace vt
