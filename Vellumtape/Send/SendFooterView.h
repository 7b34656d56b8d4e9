#pragma once

#include "VellumtapeCore/Send/SendModel.h"
#include "VellumtapeCore/Session/SessionModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vt {

class CoachAnchors;
class FlowLayout;

// The strip under the transcript from which a finished transcript is sent: the targets
// ticked for the user ("나에게") and for the attendees ("참석자에게"), the settings button,
// the window's direct actions (copy and save), and the status of the last send with the
// send button. Asks before sharing with attendees. Everything it shows comes from the
// window's send model and session model; it follows their `changed` signals.
class SendFooterView : public QWidget {
    Q_OBJECT
public:
    enum class Audience { me, attendees };

    SendFooterView(SessionModel* model, SendModel* send, QWidget* direct, QWidget* parent = nullptr);

    // Run by the send button; "다시 시도" sends again only what failed. Either asks first
    // when it would call again a target whose earlier try may have gone out.
    void startSend();
    void startRetry();
    void openSettings();

    QPushButton* sendButton() const { return send_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* settingsButton() const { return settings_; }
    // The question before sending again what may have gone out, while it is open.
    QMessageBox* resendQuestion() const { return question_; }
    // One line per target of the last send (or the failure that came before any target).
    const QList<QLabel*>& resultLabels() const { return resultLabels_; }
    CoachAnchors* coachAnchors() const { return anchors_; }
    // The chip of a key in a row, if shown.
    QCheckBox* chip(Audience audience, const SendTargetKey& key) const;
    QString sendButtonToolTip() const;

public slots:
    void refresh();

protected:
    // A palette switched while the window is open: the send button's colours follow it.
    void changeEvent(QEvent* event) override;

private:
    void styleSendButton();
    QWidget* buildChipRows();
    QWidget* buildStatus();
    void rebuildChips();
    QCheckBox* makeChip(const SendTargetKey& key, Audience audience, const QString& icon, const QString& title,
                        const QString& toolTip, QWidget* parent);
    void clearFlow(FlowLayout* flow);
    void showResults();
    // Asks whether to send the named targets again; `then` gets the answer (no on cancel).
    void askResend(const QStringList& names, std::function<void(bool resend)> then);
    void sendConfirmed(bool resendUnknown);

    QPointer<SessionModel> model_;
    QPointer<SendModel> sendModel_;
    QPushButton* settings_ = nullptr;
    QLabel* settingsCaption_ = nullptr;
    QWidget* meRowBox_ = nullptr;
    QWidget* attendeeRowBox_ = nullptr;
    FlowLayout* meFlow_ = nullptr;
    FlowLayout* attendeeFlow_ = nullptr;
    QList<QPair<QPair<Audience, SendTargetKey>, QCheckBox*>> chips_;
    QWidget* spinnerBox_ = nullptr;
    QLabel* spinnerText_ = nullptr;
    QWidget* results_ = nullptr;
    QList<QLabel*> resultLabels_;
    QString resultSignature_;
    QPushButton* send_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* cancel_ = nullptr;
    CoachAnchors* anchors_ = nullptr;
    QPointer<QMessageBox> question_;
    QString chipSignature_;
};

} // namespace vt
