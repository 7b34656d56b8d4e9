/*
 * Shows one session job as text and redraws it in full from the shared model whenever the model
 * signals a change. Closing, from the window frame or by a direct call, runs once: it cancels the
 * work, removes the session folder if that is allowed, hides the view and tells the owner last.
 * The destructor does none of this; it only detaches and disposes of the view, so dropping the
 * object without close() leaves the folder on disk.
 */
#include "tests/app/doubles/PlainSessionWindow.h"

#include "tests/support/BasicSessionModel.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

class PlainSessionWindow::View : public QWidget {
public:
    explicit View(PlainSessionWindow* owner) : owner_(owner) {}
    PlainSessionWindow* owner_;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (owner_) owner_->close();
    }
};

PlainSessionWindow::PlainSessionWindow(const SessionWindowSetup& setup)
    : model_(std::make_shared<BasicSessionModel>(setup.sessionDirectory, setup.audioPath, setup.captureStart,
                                                 setup.captureEnd)) {
    view_ = new View(this);
    // A closed view is only hidden; the destructor is what disposes of it.
    view_->setAttribute(Qt::WA_DeleteOnClose, false);
    view_->setWindowTitle(QStringLiteral("vellumtape 전사"));
    view_->resize(560, 420);
    auto* layout = new QVBoxLayout(view_);
    span_ = new QLabel(view_);
    span_->setTextFormat(Qt::PlainText);
    span_->setText(setup.captureStart.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" ~ ") +
                   setup.captureEnd.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    phase_ = new QLabel(view_);
    phase_->setTextFormat(Qt::PlainText);
    phase_->setWordWrap(true);
    phase_->setObjectName(QStringLiteral("phase"));
    transcript_ = new QPlainTextEdit(view_);
    transcript_->setReadOnly(true);
    transcript_->setObjectName(QStringLiteral("transcript"));
    retry_ = new QPushButton(QStringLiteral("다시 시도"), view_);
    retry_->setObjectName(QStringLiteral("retry"));
    layout->addWidget(span_);
    layout->addWidget(phase_);
    layout->addWidget(transcript_, 1);
    layout->addWidget(retry_);
    BasicSessionModel* model = model_.get();
    QObject::connect(retry_, &QPushButton::clicked, view_, [model] { model->retry(); });
    QObject::connect(model, &BasicSessionModel::changed, view_, [this] { refresh(); });
    // The signal reports later changes only, so the first state is filled in here.
    refresh();
}

QWidget* PlainSessionWindow::widget() const { return view_.data(); }

PlainSessionWindow::~PlainSessionWindow() {
    if (view_) {
        // Cleared first, so that a close event arriving before the deferred deletion cannot call
        // into this destroyed object.
        view_->owner_ = nullptr;
        view_->hide();
        view_->deleteLater();
    }
}

SessionWindowFactory PlainSessionWindow::factory() {
    return [](const SessionWindowSetup& setup) { return std::make_shared<PlainSessionWindow>(setup); };
}

std::shared_ptr<SessionJobModel> PlainSessionWindow::model() const { return model_; }

void PlainSessionWindow::present() {
    if (!view_) return;
    view_->show();
    view_->raise();
    view_->activateWindow();
}

void PlainSessionWindow::refresh() {
    if (!view_) return;
    phase_->setText(model_->phaseText());
    transcript_->setPlainText(model_->transcriptText());
    // A failure alone does not show the button; the model must also allow another try.
    retry_->setVisible(model_->phase().kind == SessionJobPhase::Kind::failed && model_->canRetry());
}

void PlainSessionWindow::close() {
    if (closed_) return;
    // Set before the steps below, so a nested call from any of them returns at once.
    closed_ = true;
    // The work is told to stop before its folder is removed.
    work_.cancel();
    // Only a folder inside the program's sessions folder is ever deleted.
    const QString folder = model_->sessionDirectory();
    if (PendingStore::isInside(QUrl::fromLocalFile(folder), AppPaths::sessions())) removeRecursively(folder);
    if (view_) view_->hide();
    // This comes last because the owner may release the window here; no member is touched
    // afterwards.
    if (onClose_) onClose_(this);
}

} // namespace vt
