/*
 * Builds a settings group with two checkboxes, each writing its own preference key when toggled,
 * and a row that shows and ends the Slack connection. Preference changes made elsewhere come back
 * through Preferences::changed and are put into the checkboxes with their signals blocked. The
 * connection state is read asynchronously on each show and passes through setConnected, which
 * keeps it in slackConnected_, redraws the row and announces it. What the row shows is worked out
 * in sync from the debrief checkbox and that flag.
 */
#include "Vellumtape/Settings/ExperimentsSection.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/Settings/SettingsWidgets.h"
#include "VellumtapeCore/Slack/SlackUserAuth.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcorotask.h>

namespace vt {

ExperimentsSection::ExperimentsSection(Preferences& prefs, QWidget* parent) : QGroupBox(QStringLiteral("실험"), parent) {
    auto* column = new QVBoxLayout(this);
    speakerDraft_ = new QCheckBox(QStringLiteral("회의록 창에 화자 이름 초안"));
    // An absent key counts as on. The box is set before toggled is connected below, so this start
    // value is not written to the preferences.
    speakerDraft_->setChecked(prefs.boolOr(QString::fromLatin1(speakerDraftKey), true));
    column->addWidget(speakerDraft_);
    column->addWidget(makeCaption(
        QStringLiteral("전사가 끝나면 녹취를 사내 ") + KoreanParticle::attach(QStringLiteral("n8n"), KoreanParticle::Pair::object) +
        QStringLiteral(" 거쳐 ") + KoreanParticle::attach(QStringLiteral("Anthropic(Claude)"), KoreanParticle::Pair::toward) +
        QStringLiteral(" 한 번 보내, 화자마다 이름 초안과 그렇게 본 근거를 "
        "받아 옵니다. 이름 칸은 저절로 채워지지 않습니다 — 초안을 눌러 받아들여야 화자 이름이 됩니다. 퇴사 면담이나 "
        "인사 평가처럼 녹취를 내보내고 싶지 않은 회의가 있다면 꺼 두세요.")));
    debrief_ = new QCheckBox(QStringLiteral("범위 선택 창에 [") +
                             KoreanParticle::attach(QStringLiteral("Tessavin"), KoreanParticle::Pair::toward) +
                             QStringLiteral(" 전송] 버튼"));
    debrief_->setChecked(prefs.boolOr(QString::fromLatin1(debriefSendKey), true));
    column->addWidget(debrief_);
    column->addWidget(makeCaption(QStringLiteral(
        "고른 구간의 음성을 전사 없이 본인 Slack 계정으로 Tessavin 봇 DM에 보냅니다. 화자 매핑과 회의록 md는 그 DM에서 "
        "이어집니다. 첫 전송 때 브라우저에서 Slack 연결을 요청합니다. 이미 열려 있는 범위 선택 창에는 다시 열어야 "
        "반영됩니다.")));
    connectionRow_ = new QWidget();
    auto* row = new QHBoxLayout(connectionRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makePlainLabel(QStringLiteral("Slack 연결")));
    row->addStretch(1);
    connection_ = makeCaption(QString());
    connection_->setWordWrap(false);
    row->addWidget(connection_);
    disconnect_ = new QPushButton(QStringLiteral("연결 해제"));
    row->addWidget(disconnect_);
    column->addWidget(connectionRow_);

    connect(speakerDraft_, &QCheckBox::toggled, this,
            [&prefs](bool on) { prefs.set(QString::fromLatin1(speakerDraftKey), on); });
    connect(debrief_, &QCheckBox::toggled, this, [this, &prefs](bool on) {
        prefs.set(QString::fromLatin1(debriefSendKey), on);
        sync();
    });
    connect(disconnect_, &QPushButton::clicked, this, &ExperimentsSection::disconnectSlack);
    // Stored elsewhere too (the file edited by hand): shown as stored.
    connect(&prefs, &Preferences::changed, this, [this, &stored = prefs](const QString& key) {
        // Without the blockers setChecked would emit toggled and write the value just read back to
        // the preferences. They also silence the debrief handler that calls sync, so sync is
        // called directly below.
        const QSignalBlocker quietDraft(speakerDraft_), quietDebrief(debrief_);
        if (key == QLatin1String(speakerDraftKey)) speakerDraft_->setChecked(stored.boolOr(key, true));
        if (key == QLatin1String(debriefSendKey)) debrief_->setChecked(stored.boolOr(key, true));
        sync();
    });
    sync();
}

void ExperimentsSection::showEvent(QShowEvent* event) {
    QGroupBox::showEvent(event);
    // The task is not awaited: a QCoro task starts at once and goes on by itself, so the row shows
    // the last known state until the answer arrives.
    refreshConnection();
}

QCoro::Task<void> ExperimentsSection::refreshConnection() {
    // Taken before the co_await because the section can be deleted while the answer is pending;
    // afterwards a member is touched only if it still lives.
    const LifetimeGuard alive(this);
    auto ask = SlackUserAuth::shared().isConnected();
    const bool connected = co_await std::move(ask);
    if (alive) setConnected(connected);
}

QCoro::Task<void> ExperimentsSection::disconnectSlack() {
    const LifetimeGuard alive(this);
    // Forgets the user token and the cached team id; the next upload asks again.
    auto forget = SlackUserAuth::shared().disconnect();
    co_await std::move(forget);
    // The state is not queried again: once the disconnect has come back, it counts as not
    // connected.
    if (alive) setConnected(false);
}

QString ExperimentsSection::connectionText() const { return connection_->text(); }

// Emits connectionChanged even when the state stays the same, so a listener also learns that a
// read has finished.
void ExperimentsSection::setConnected(bool connected) {
    slackConnected_ = connected;
    sync();
    emit connectionChanged();
}

// The row's visibility hangs on the debrief switch alone, its text and button on slackConnected_.
// It uses the row's widgets, so the constructor calls it only after they exist.
void ExperimentsSection::sync() {
    connectionRow_->setVisible(debrief_->isChecked());
    connection_->setText(slackConnected_ ? QStringLiteral("연결됨") : QStringLiteral("안 됨 — 첫 전송 때 연결"));
    disconnect_->setVisible(slackConnected_);
}

} // namespace vt
