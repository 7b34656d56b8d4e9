#pragma once

#include <QGroupBox>

#include <qcorotask.h>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace vt {

class Preferences;

// The "실험" section: the speaker-name draft and the debrief upload, each bound to its own
// preference (on while absent), and the chat-workspace connection the upload uses, read
// each time the section is shown and ended by "연결 해제".
class ExperimentsSection : public QGroupBox {
    Q_OBJECT
public:
    static constexpr const char* speakerDraftKey = "experiment.speakerDraft";
    static constexpr const char* debriefSendKey = "experiment.debriefSend";
    static constexpr const char* slackTeamKey = "slack.teamID";

    // `prefs`: where the switches are kept.
    explicit ExperimentsSection(Preferences& prefs, QWidget* parent = nullptr);

    bool slackConnected() const { return slackConnected_; }
    // Reads the connection state again (also done on every show).
    QCoro::Task<void> refreshConnection();
    QCoro::Task<void> disconnectSlack();

    QCheckBox* speakerDraftSwitch() const { return speakerDraft_; }
    QCheckBox* debriefSwitch() const { return debrief_; }
    QWidget* connectionRow() const { return connectionRow_; }
    QString connectionText() const;
    QPushButton* disconnectButton() const { return disconnect_; }

signals:
    // The connection state was read or changed.
    void connectionChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setConnected(bool connected);
    void sync();

    QCheckBox* speakerDraft_;
    QCheckBox* debrief_;
    QWidget* connectionRow_;
    QLabel* connection_;
    QPushButton* disconnect_;
    bool slackConnected_ = false;
};

} // namespace vt
