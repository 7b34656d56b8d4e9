/*
 * Shows a blocking warning with the error text and, if the user picks the copy button, puts that
 * text on the clipboard.
 */
#include "Vellumtape/Prepare/ErrorAlert.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

namespace vt {

void ErrorAlert::show(QWidget* parent, const QString& description) {
    // Without a parent there is no window to bring forward, and the box opens on its own.
    if (parent) {
        parent->raise();
        parent->activateWindow();
    }
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("vellumtape 오류"));
    setPlainInformativeText(box, description);
    box.addButton(QStringLiteral("닫기"), QMessageBox::AcceptRole);
    QPushButton* copy = box.addButton(QStringLiteral("오류 복사하고 닫기"), QMessageBox::ActionRole);
    box.exec();
    // `exec` returns only after the box has closed, so the copy follows the user's choice. Any
    // other way of closing leaves the clipboard untouched.
    if (box.clickedButton() == copy) {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(description);
    }
}

} // namespace vt
