#include "Vellumtape/Prepare/PrepareWindowController.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/Prepare/ErrorAlert.h"
#include "Vellumtape/Prepare/NoticeBox.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "Vellumtape/Prepare/PrepareView.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/ShotMode.h"
#include "Platform/System/FileManager.h"
#include "Vellumtape/Widgets/KeyCatcher.h"
#include "Vellumtape/Widgets/KoreanFileDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <limits>

namespace vt {

// The top-level window: reports closes and user resizes to its controller.
class PrepareWindowController::Window : public QWidget {
public:
    explicit Window(PrepareWindowController* owner) : owner_(owner) {
        resizeSettled_.setSingleShot(true);
        resizeSettled_.setInterval(400);
        connect(&resizeSettled_, &QTimer::timeout, this, [this] {
            if (owner_) owner_->userResized();
        });
    }
    bool placing = false; // the controller itself is sizing the window

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!owner_) return;
        // A close from the window manager asks first; a close from code does not.
        if (event->spontaneous() && !owner_->shouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        owner_->willClose(event->spontaneous());
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A resize the user makes ends when the pointer lets go; on X11 it arrives as a run
        // of configure events, so the height is stored once they have settled.
        if (!placing && event->spontaneous() && event->oldSize().isValid()) resizeSettled_.start();
    }

private:
    QPointer<PrepareWindowController> owner_;
    QTimer resizeSettled_;
};

PrepareWindowController::PrepareWindowController(PrepareModel* model, QObject* parent) : QObject(parent), model_(model) {
    auto* window = new Window(this);
    window_ = window;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    const QString title = QStringLiteral("회의록 만들 범위 선택");
    window->setWindowTitle(model->isSample() && !ShotMode::isOn() ? SampleCoach::modeName() + QStringLiteral(" · ") + title : title);
    model->hostWindow = window;

    view_ = new PrepareView(model, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(view_);
    window->setMinimumSize(PrepareView::contentWidth, minimumHeight);
    window->setMaximumSize(PrepareView::contentWidth, QWIDGETSIZE_MAX);
    keys_ = new KeyCatcher(window);
    connect(keys_, &KeyCatcher::spacePressed, this, [this] {
        if (model_) model_->togglePlayback();
    });

    QPointer<QWidget> host(window);
    QPointer<PrepareModel> asking(model);
    connect(model, &PrepareModel::savePathRequested, model, [host, asking](const QString& suggested) {
        const QString start = QDir::home().filePath(suggested);
        QFileDialog dialog(host, QStringLiteral("고른 구간을 전사 없이 음성 파일로 저장합니다"), start,
                           QStringLiteral("MPEG-4 오디오 (*.m4a)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        KoreanFileDialog::prepare(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        const QString path = dialog.selectedFiles().constFirst();
        // The window may have gone while the panel was open.
        if (asking) asking->saveAudioOnly(path.endsWith(QStringLiteral(".m4a"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".m4a"));
    });
    // Without a file manager to select the saved file, a notice says where it is.
    connect(model, &PrepareModel::revealRequested, model, [host](const QString& path) {
        FileManager::reveal(path, [host, path] {
            // The place as the user knows it: "~/회의.m4a", "~/Music/회의.m4a".
            NoticeBox::show(host, QStringLiteral("음성을 저장했습니다"), AppPaths::shown(path));
        });
    });
    connect(model, &PrepareModel::errorOccurred, model, [host](const QString& text) { ErrorAlert::show(host, text); });
    connect(model, &PrepareModel::noticeRequested, model,
            [host](const QString& title, const QString& text) { NoticeBox::show(host, title, text); });

    window->placing = true;
    window->resize(contentSize());
    window->placing = false;
    centreOnScreen(window);
}

PrepareWindowController::~PrepareWindowController() {
    QObject::disconnect(pendingCancel_);
    if (window_) window_->deleteLater();
}

QSize PrepareWindowController::contentSize() const {
    const QSize fit = view_->sizeHint().expandedTo(QSize(PrepareView::contentWidth, minimumHeight));
    const double stored = model_ ? model_->preferences().doubleValue(QString::fromLatin1(heightKey)).value_or(0) : 0;
    if (stored > 0 && model_ && !model_->isSample()) return {PrepareView::contentWidth, std::max(int(stored), fit.height())};
    return fit;
}

void PrepareWindowController::show() {
    auto* window = static_cast<Window*>(window_.data());
    if (!window) return;
    window->placing = true;
    window->resize(contentSize());
    // A stored height taller than this screen (another monitor, a smaller display) gives way.
    fitOnScreen(window);
    window->placing = false;
    window->show();
    window->raise();
    window->activateWindow();
}

bool PrepareWindowController::shouldClose() const {
    return !model_ || !(model_->savingAudio() || model_->sendingDebrief());
}

void PrepareWindowController::willClose(bool) {
    if (!model_ || model_->isFinished()) return;
    if (model_->savingAudio() || model_->sendingDebrief()) {
        // Closed from code while a save or a send runs: the work goes on, and the model is
        // cancelled once it has ended, so its builder learns that the window is gone.
        if (pendingCancel_) return;
        pendingCancel_ = connect(model_, &PrepareModel::stateChanged, this, [this] {
            if (!model_ || model_->savingAudio() || model_->sendingDebrief()) return;
            QObject::disconnect(pendingCancel_);
            pendingCancel_ = {};
            model_->cancel();
        });
        return;
    }
    model_->cancel();
}

void PrepareWindowController::userResized() {
    if (!model_ || model_->isSample() || !window_) return;
    model_->preferences().set(QString::fromLatin1(heightKey), double(window_->height()),
                              Preferences::Change::housekeeping);
}

} // namespace vt
