#pragma once

#include "Send/SendModel.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vt {

// Asks before a send also goes to the attendees: who receives what, and a switch that
// leaves the attendees out of this one send. Changes no tick.
class AttendeeConfirmSheet : public QDialog {
    Q_OBJECT
public:
    explicit AttendeeConfirmSheet(SendModel* send, QWidget* parent = nullptr);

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
