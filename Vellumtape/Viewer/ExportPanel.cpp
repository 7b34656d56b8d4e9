/*
 * Builds the save dialogs for a session's text and audio, runs the export once a file is picked
 * and shows failures in an alert. Both dialogs come from one helper and open without blocking, so
 * the writing happens later, in the handler of fileSelected. The handlers hold the model through a
 * QPointer and do nothing if it has gone by then. Text is written on the spot and audio in a
 * coroutine; the model is told of an export after its write has succeeded.
 */
#include "Vellumtape/Viewer/ExportPanel.h"

#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Composition/AudioMedia.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Session/SessionExport.h"
#include "Vellumtape/Widgets/WindowSupport.h"
#include "Vellumtape/Widgets/KoreanFileDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace vt {

namespace {

QFileDialog* saveDialog(QWidget* window, const QString& name, const QString& filter) {
    auto* dialog = new QFileDialog(window);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Qt's own dialog is a widget with a grid layout, to which the callers add a row. A native
    // dialog would not show their widgets.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setNameFilter(filter);
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(name);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog frees itself on closing, so the callers must not delete it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    KoreanFileDialog::prepare(*dialog);
    return dialog;
}

// The model pointer and the path are taken by value, because the coroutine can outlive the handler
// that starts it. Nobody awaits the task, so failures, a null media among them, have to be caught
// and shown here.
QCoro::Task<void> writeAudio(const AudioMedia* media, QPointer<SessionModel> model, QString path) {
    try {
        if (!media) throw AudioError(AudioErrorCode::trimFailed);
        co_await SessionExport::writeAudio(*media, *model, path);
        // The model may be destroyed while the write is awaited.
        if (model) model->noteExported(ExportKind::audio);
    } catch (const std::exception& e) {
        ExportPanel::showError(Error::describe(e));
    }
}

} // namespace

void ExportPanel::showError(const QString& description, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("vellumtape 오류"), QStringLiteral("vellumtape 오류"),
                    QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    // A description is never read as markup, and keeps its lines.
    setPlainInformativeText(box, description);
    box.addButton(QStringLiteral("닫기"), QMessageBox::AcceptRole);
    QPushButton* copy = box.addButton(QStringLiteral("오류 복사하고 닫기"), QMessageBox::ActionRole);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // Either button closes the box, so the copy is made after exec, by asking which one was
    // clicked.
    if (box.clickedButton() == copy) {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(description);
    }
}

void ExportPanel::present(SessionModel* model, QWidget* window) {
    QFileDialog* dialog = saveDialog(window, SessionExport::textFileName(model->captureStart()),
                                     QStringLiteral("텍스트 (*.txt)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    auto* format = new QComboBox(dialog);
    format->addItems({QStringLiteral("타임스탬프 + 화자"), QStringLiteral("화자만")});
    format->setCurrentIndex(0);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // Read once, before adding: the label makes the grid grow, and a second reading would put
        // the combo box one row lower.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QStringLiteral("포맷:"), dialog), row, 0);
        grid->addWidget(format, row, 1);
    }
    QPointer<SessionModel> guard(model);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [guard, format](const QString& path) {
        if (!guard || path.isEmpty()) return;
        // The index follows the order of addItems: 0 is with timestamps, 1 is speakers only.
        const bool plain = format->currentIndex() == 1;
        try {
            SessionExport::writeText(*guard, plain ? SessionModel::ExportFormat::plain
                                                   : SessionModel::ExportFormat::timestamped, path);
        } catch (const std::exception& e) {
            showError(Error::describe(e));
            return;
        }
        guard->noteExported(plain ? ExportKind::txtPlain : ExportKind::txtTimestamped);
    });
    dialog->open();
}

void ExportPanel::presentAudio(SessionModel* model, const AudioMedia* media, QWidget* window) {
    QFileDialog* dialog = saveDialog(window, SessionExport::audioFileName(model->captureStart()),
                                     QStringLiteral("MPEG-4 오디오 (*.m4a)"));
    dialog->setDefaultSuffix(QStringLiteral("m4a"));
    const QString message = SessionExport::audioPanelMessage(*model);
    if (!message.isEmpty()) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            auto* label = new QLabel(message, dialog);
            label->setTextFormat(Qt::PlainText);
            // The message takes a new row of its own and spans all columns.
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    QPointer<SessionModel> guard(model);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [media, guard](const QString& path) {
        if (!guard || path.isEmpty()) return;
        writeAudio(media, guard, path);
    });
    dialog->open();
}

} // namespace vt
