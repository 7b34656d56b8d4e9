#pragma once

#include "VellumtapeCore/Send/SendModel.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vt {

// Asks before a send also goes to the attendees: who receives what, and a switch that
// leaves the attendees out of this one send. Changes no tick. `resendUnknown` is the answer
// already given about targets that may have gone out before, passed on to the send.
class AttendeeConfirmSheet : public QDialog {
    Q_OBJECT
public:
    explicit AttendeeConfirmSheet(SendModel* send, QWidget* parent = nullptr, bool resendUnknown = false);

    QCheckBox* skipBox() const { return skip_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* summaryLabel() const { return summary_; }

private:
    QPointer<SendModel> sendModel_;
    QLabel* summary_ = nullptr;
    QCheckBox* skip_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* send_ = nullptr;
};

} // namespace vt
