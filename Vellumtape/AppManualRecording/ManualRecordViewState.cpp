#include "AppManualRecording/ManualRecordView.h"

#include "AppManualRecording/LevelMeter.h"
#include "AppManualRecording/ManualChatPanel.h"
#include "AppManualRecording/ManualChipEntry.h"
#include "ManualRecording/ManualRecordModel.h"
#include "ManualRecording/ManualRecordPresentation.h"
#include "AppManualRecording/ManualRecordViewInternal.h"
#include "AppManualRecording/RecordDot.h"
#include "StatusItem/SymbolIcon.h"
#include "Support/KoreanParticle.h"
#include "System/SoundSettings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

namespace vt {

using Phase = ManualRecordModel::Phase;
using P = ManualRecordPresentation;

namespace {

QString colorCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

void ManualRecordView::refresh() {
    if (!model_) return;
    const Phase phase = model_->phase();
    coach_->setVisible(model_->coachText().has_value());
    if (model_->coachText()) coachText_->setText(QStringLiteral("👉 ") + *model_->coachText());

    dot_->setPhase(phase);
    time_->setText(ManualRecordModel::format(model_->elapsed()));
    const QColor timeColor = tone(this, P::timeIsPrimary(phase) ? 1.0 : 0.3);
    time_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(timeColor)));
    limit_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(tone(this, 0.3))));
    caption_->setText(P::headerCaption(phase, model_->recorderProblem()));
    const bool stalled = phase == Phase::recording && model_->recorderProblem();
    caption_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(stalled ? warnOrange : tone(this, 0.55))));

    const bool active = P::showsBadgeAndMeter(phase);
    const auto badge = P::liveBadge(model_->liveStatus(), model_->recorderProblem().has_value());
    badge_->setVisible(active && badge);
    if (badge) {
        const QColor c = badge->tone == P::Badge::Tone::warning ? warnOrange : palette().color(QPalette::Highlight);
        QColor fill = c;
        fill.setAlphaF(0.12f);
        badge_->setText((badge->tone == P::Badge::Tone::warning ? QStringLiteral("⚠ ") : QStringLiteral("〰 ")) + badge->text);
        badge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 3px 8px; font-size: 11px;")
                                  .arg(colorCss(c), colorCss(fill)));
    }
    meter_->setVisible(active);
    meter_->setLevel(model_->micLevel());
    meter_->setOpacity(P::meterOpacity(phase));
    if (upload_) upload_->setEnabled(P::uploadEnabled(phase));

    fields_->setEnabled(P::fieldsEnabled(phase));
    autofill_->setVisible(model_->autofilledFrom().has_value());
    if (model_->autofilledFrom())
        autofill_->setText(QStringLiteral("📅 캘린더 일정 ") +
                           KoreanParticle::attach(u'"' + *model_->autofilledFrom() + u'"', QStringLiteral("에서")) +
                           QStringLiteral(" 채움"));
    attendeeEntry_->refresh();
    keywordEntry_->refresh();

    showTranscript();

    const auto status = P::footerStatus(model_->error(), model_->isActive(), model_->elapsed());
    status_->setVisible(status.kind != P::FooterStatus::Kind::none);
    if (status.kind == P::FooterStatus::Kind::error) {
        status_->setText(QStringLiteral("⚠ ") + status.text);
        status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colorCss(recordRed)));
    } else if (status.kind == P::FooterStatus::Kind::countdown) {
        status_->setText(QStringLiteral("⏱ ") + status.text);
        status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colorCss(warnOrange)));
    }
    paneButton_->setVisible(status.pane.has_value() && SoundSettings::command().has_value());
    spinner_->setVisible(phase == Phase::stopping);
    stoppingLabel_->setVisible(phase == Phase::stopping);
    refreshFooterButtons();
}

void ManualRecordView::refreshFooterButtons() {
    const auto wanted = P::buttons(model_->phase(), model_->hasLiveContent());
    QString key;
    for (const auto& b : wanted) key += b.title + (b.enabled ? u'1' : u'0');
    if (key == buttonsKey_) return;
    buttonsKey_ = key;
    for (QPushButton* b : buttons_) {
        buttonsRow_->removeWidget(b);
        b->deleteLater();
    }
    buttons_.clear();
    for (const auto& button : wanted) {
        auto* b = new QPushButton(button.title, this);
        b->setEnabled(button.enabled);
        b->setMinimumHeight(32);
        b->setProperty("vtAction", int(button.action));
        b->setProperty("vtReturn", button.returnKey);
        QString css = QStringLiteral("QPushButton{padding:4px 14px;}");
        if (button.action == P::Action::start)
            css = QStringLiteral("QPushButton{padding:4px 14px;background:#E53935;color:white;border-radius:6px;}"
                                 "QPushButton:disabled{background:rgba(229,57,53,0.4);}");
        else if (button.action == P::Action::resume)
            css = QStringLiteral("QPushButton{padding:4px 14px;color:#E53935;}");
        else if (button.action == P::Action::finish)
            css = QStringLiteral("QPushButton{padding:4px 14px;color:palette(highlight);}");
        else if (button.action == P::Action::newRecording)
            css = QStringLiteral("QPushButton{padding:4px 14px;background:palette(highlight);color:white;border-radius:6px;}");
        b->setStyleSheet(css);
        if (button.action == P::Action::start || button.action == P::Action::resume)
            b->setIcon(QPixmap::fromImage(SymbolIcon::image(QStringLiteral("record.circle"),
                                                            button.action == P::Action::start ? Qt::white : recordRed)));
        const int action = int(button.action);
        connect(b, &QPushButton::clicked, this, [this, action] { trigger(action); });
        buttonsRow_->addWidget(b);
        buttons_.append(b);
    }
}

void ManualRecordView::trigger(int action) {
    if (!model_) return;
    switch (P::Action(action)) {
    case P::Action::start: model_->start(); break;
    case P::Action::pause:
    case P::Action::resume: model_->togglePause(); break;
    case P::Action::finish: model_->stop(); break;
    case P::Action::save:
        if (actions_.onSave) actions_.onSave();
        break;
    case P::Action::newRecording:
        if (actions_.onNewRecording) actions_.onNewRecording();
        break;
    }
}

void ManualRecordView::pressReturn() {
    // Return in a chip field commits its text, in the question field asks; elsewhere it
    // presses the default button.
    QWidget* focus = QApplication::focusWidget();
    if (focus == chat_->questionField()) {
        if (model_) model_->ask(model_->questionDraft());
        return;
    }
    for (ManualChipEntry* entry : {attendeeEntry_, keywordEntry_}) {
        if (focus == entry->lineEdit()) {
            if (fields_->isEnabled()) entry->commit();
            return;
        }
    }
    for (QPushButton* b : buttons_)
        if (b->property("vtReturn").toBool() && b->isEnabled()) {
            b->click();
            return;
        }
}

QPushButton* ManualRecordView::footerButton(const QString& title) const {
    for (QPushButton* b : buttons_)
        if (b->text() == title) return b;
    return nullptr;
}

} // namespace vt
