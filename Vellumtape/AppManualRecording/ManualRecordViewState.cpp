/*
 * Redraws the window from the model and turns clicks and the Return key into actions. refresh()
 * reads the model and sets every part in turn, leaving the transcript to showTranscript() and the
 * footer's buttons to refreshFooterButtons(). Those two compare against what they last wrote, so
 * frequent refreshes stay cheap; a palette change resets their records to force a redraw. A click
 * passes its action number to trigger(), which calls the model or a callback, and later model
 * changes come back through refresh().
 */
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
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

namespace vt {

using Phase = ManualRecordModel::Phase;
using P = ManualRecordPresentation;
using Role = RoleColor::Role;

namespace {

// Style sheets need the alpha written out, which QColor::name() drops by default. The colour
// channels run from 0 to 255 and alpha from 0 to 1, so a half-transparent black comes out as about
// rgba(0,0,0,0.5).
QString colorCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

// Runs on every change the model signals, so each step must bear being repeated with the same
// values. It does nothing once the model is gone.
void ManualRecordView::refresh() {
    if (!model_) return;
    const Phase phase = model_->phase();
    coach_->setVisible(model_->coachText().has_value());
    // Without a coach text the old one stays in the label, unseen because the strip is hidden.
    if (model_->coachText()) coachText_->setText(QStringLiteral("👉 ") + *model_->coachText());

    dot_->setPhase(phase);
    time_->setText(ManualRecordModel::format(model_->elapsed()));
    // The idle time and the limit are quieter than a running time, and still read.
    time_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(P::timeIsPrimary(phase) ? palette().color(QPalette::WindowText)
                                                                                            : ink(this, Role::secondary))));
    limit_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(ink(this, Role::secondary))));
    caption_->setText(P::headerCaption(phase, model_->recorderProblem()));
    // A recorder problem colours the caption as a warning only while recording; in other phases
    // the caption stays secondary even if a problem is set.
    const bool stalled = phase == Phase::recording && model_->recorderProblem();
    caption_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(ink(this, stalled ? Role::warning : Role::secondary))));

    const bool active = P::showsBadgeAndMeter(phase);
    const auto badge = P::liveBadge(model_->liveStatus(), model_->recorderProblem().has_value());
    // Both conditions are needed: the phase must allow a badge and the live status must yield one.
    badge_->setVisible(active && badge);
    if (badge) {
        const Role role = badge->tone == P::Badge::Tone::warning ? Role::warning : Role::link;
        QColor fill = badge->tone == P::Badge::Tone::warning ? warnOrange : palette().color(QPalette::Highlight);
        // The alpha is set before the text colour is chosen, because RoleColor::on() is given the
        // fill that the text will stand on.
        fill.setAlphaF(0.12f);
        const QColor c = RoleColor::on(role, palette(), fill);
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
    // For the kind none, neither branch below runs; the previous text remains in the hidden label.
    status_->setVisible(status.kind != P::FooterStatus::Kind::none);
    if (status.kind == P::FooterStatus::Kind::error) {
        status_->setText(QStringLiteral("⚠ ") + status.text);
        status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colorCss(ink(this, Role::failure))));
    } else if (status.kind == P::FooterStatus::Kind::countdown) {
        status_->setText(QStringLiteral("⏱ ") + status.text);
        status_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colorCss(ink(this, Role::warning))));
    }
    // Needs both a status that points to a settings pane and a command that can open it, so the
    // button is not offered where a click would have nothing to run.
    paneButton_->setVisible(status.pane.has_value() && SoundSettings::command().has_value());
    spinner_->setVisible(phase == Phase::stopping);
    stoppingLabel_->setVisible(phase == Phase::stopping);
    refreshFooterButtons();
}

// Colours are baked into style sheets and text formats, so a new palette needs them written again.
// Clearing the key forces new buttons. With 12 lines shownLines_ becomes 13, more than exist, so
// updateTranscriptText() no longer sees an extension, clears the document and starts from row 0.
// That also turns following the end back on.
void ManualRecordView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || !model_) return;
    buttonsKey_.clear();
    // The transcript's formats hold their colours: it is written again.
    shownLines_ = int(model_->lines().size()) + 1;
    refresh();
}

// Rebuilds the row only when the key differs: an enabled "A" and a disabled "B" give "A1B0".
// Without this check a refresh between mouse press and release would replace the button and lose
// the click. The key covers titles and enabled states, so a change in action or Return flag alone
// does not rebuild the row.
void ManualRecordView::refreshFooterButtons() {
    const auto wanted = P::buttons(model_->phase(), model_->hasLiveContent());
    QString key;
    for (const auto& b : wanted) key += b.title + (b.enabled ? u'1' : u'0');
    if (key == buttonsKey_) return;
    buttonsKey_ = key;
    for (QPushButton* b : buttons_) {
        buttonsRow_->removeWidget(b);
        // Deletion waits for the event loop, since this can run inside the clicked signal of the
        // very button being removed.
        b->deleteLater();
    }
    buttons_.clear();
    for (const auto& button : wanted) {
        auto* b = new QPushButton(button.title, this);
        b->setEnabled(button.enabled);
        b->setMinimumHeight(32);
        b->setProperty("vtAction", int(button.action));
        // pressReturn() reads this property to find the default button.
        b->setProperty("vtReturn", button.returnKey);
        // Coloured titles read on the button; white titles on a fill dark enough for them.
        const QColor face = palette().color(QPalette::Button);
        // Pause and save keep this plain style; the other actions replace it below.
        QString css = QStringLiteral("QPushButton{padding:4px 14px;}");
        if (button.action == P::Action::start)
            css = QStringLiteral("QPushButton{padding:4px 14px;background:%1;color:white;border-radius:6px;}"
                                 "QPushButton:disabled{background:rgba(229,57,53,0.4);}")
                      .arg(RoleColor::fillUnder(recordRed).name());
        else if (button.action == P::Action::resume)
            css = QStringLiteral("QPushButton{padding:4px 14px;color:%1;}")
                      .arg(RoleColor::readable(recordRed, {face, palette().color(QPalette::Window)}).name());
        else if (button.action == P::Action::finish)
            css = QStringLiteral("QPushButton{padding:4px 14px;color:%1;}").arg(RoleColor::on(Role::link, palette(), face).name());
        else if (button.action == P::Action::newRecording)
            css = QStringLiteral("QPushButton{padding:4px 14px;background:%1;color:white;border-radius:6px;}")
                      .arg(RoleColor::fillUnder(palette().color(QPalette::Highlight)).name());
        b->setStyleSheet(css);
        if (button.action == P::Action::start || button.action == P::Action::resume)
            b->setIcon(QPixmap::fromImage(SymbolIcon::image(QStringLiteral("record.circle"),
                                                            button.action == P::Action::start ? Qt::white : recordRed)));
        // Captured by value, because the button description belongs to a local list that is gone
        // by the time of the click.
        const int action = int(button.action);
        connect(b, &QPushButton::clicked, this, [this, action] { trigger(action); });
        buttonsRow_->addWidget(b);
        buttons_.append(b);
    }
}

// Pause and resume share one call, so the model decides which applies from its own state. Save and
// new recording belong to the window's owner and do nothing if their callback is unset. With the
// model gone, every action is ignored.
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
        // Asks with the draft held in the model, not with text read from the field.
        if (model_) model_->ask(model_->questionDraft());
        return;
    }
    for (ManualChipEntry* entry : {attendeeEntry_, keywordEntry_}) {
        if (focus == entry->lineEdit()) {
            // A disabled chip field still uses up the key: returning here keeps Return from
            // falling through to the default button and, say, starting a recording.
            if (fields_->isEnabled()) entry->commit();
            return;
        }
    }
    // Takes the first enabled button flagged for Return. click() emits the same signal as the
    // mouse does, so both end in trigger().
    for (QPushButton* b : buttons_)
        if (b->property("vtReturn").toBool() && b->isEnabled()) {
            b->click();
            return;
        }
}

// Returns the first button with exactly this title, or null. The pointer is good only until the
// next rebuild of the row, so callers should not keep it.
QPushButton* ManualRecordView::footerButton(const QString& title) const {
    for (QPushButton* b : buttons_)
        if (b->text() == title) return b;
    return nullptr;
}

} // namespace vt
