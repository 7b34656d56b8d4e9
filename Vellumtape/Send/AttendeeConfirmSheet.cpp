/*
 * Builds the question shown before a send that includes attendees, and starts that send itself
 * when confirmed. The summary and recipients are read from the model once, at construction, so the
 * sheet does not follow later changes. The skip box's state is handed to the send call and stored
 * nowhere.
 */
#include "Vellumtape/Send/AttendeeConfirmSheet.h"

#include "Vellumtape/Send/SendSheetStyle.h"
#include "Vellumtape/Widgets/FlowLayout.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

// `send` must not be null here, as its texts are read directly; the click handler later goes
// through the QPointer, because the model may be gone by then.
AttendeeConfirmSheet::AttendeeConfirmSheet(SendModel* send, QWidget* parent, bool resendUnknown)
    : QDialog(parent), sendModel_(send) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("참석자 공유"));
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    summary_ = SendSheetStyle::headline(send->attendeeShareSummary(), this);
    summary_->setWordWrap(true);
    column->addWidget(summary_);

    auto* capsules = new QWidget(this);
    auto* flow = new FlowLayout(capsules, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto& [name, email] : send->linkedRecipients()) {
        auto* capsule = new QLabel(name, capsules);
        capsule->setTextFormat(Qt::PlainText);
        capsule->setToolTip(plainToolTip(email));
        capsule->setStyleSheet(QStringLiteral("background:rgba(128,128,128,31);border-radius:9px;padding:3px 8px;"));
        flow->addWidget(capsule);
    }
    column->addWidget(capsules);

    skip_ = new QCheckBox(QStringLiteral("이 회의록에는 참석자 공유를 끄기"), this);
    column->addWidget(skip_);
    column->addWidget(SendSheetStyle::caption(
        QStringLiteral("끄면 이번만 본인에게 보냅니다. 참석자에게 줄의 체크는 그대로 남습니다."), this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("취소"), this);
    // Keeps Return from triggering cancel when it has the focus; the send button is the default.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    send_ = new QPushButton(QStringLiteral("보내기"), this);
    send_->setDefault(true);
    // The label follows the box, so the button states who will receive the send before it is
    // pressed.
    connect(skip_, &QCheckBox::toggled, this, [this](bool on) {
        send_->setText(on ? QStringLiteral("나에게만 보내기") : QStringLiteral("보내기"));
    });
    connect(send_, &QPushButton::clicked, this, [this, resendUnknown] {
        // If the model has gone, nothing is sent and the sheet still closes.
        if (sendModel_) sendModel_->send(skip_->isChecked(), resendUnknown);
        accept();
    });
    buttons->addWidget(send_);
    column->addLayout(buttons);
    // As tall as the content at the fixed width, wrapped texts included.
    SendSheetStyle::fitToContent(this);
}

} // namespace vt
