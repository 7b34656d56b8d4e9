/*
 * Logs an error message, then hands it to the replaceable presenter or, when none is set, shows it
 * in a modal warning box with one button.
 */
#include "Vellumtape/Settings/ErrorAlert.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QMessageBox>

namespace vt {

std::function<void(const QString&, QWidget*)> ErrorAlert::presenter;

void ErrorAlert::show(const QString& message, QWidget* parent) {
    DebugLog::shared().record(QStringLiteral("오류 알림: ") + message);
    if (presenter) {
        presenter(message, parent);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("vellumtape"), message, QMessageBox::NoButton, parent);
    // Left to itself, Qt guesses the format and could render tags inside a message as rich text.
    box.setTextFormat(Qt::PlainText);
    box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace vt
