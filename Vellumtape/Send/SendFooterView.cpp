/*
 * Draws the sending strip and turns its clicks into calls on the send model, which holds the
 * ticks, the results and the state. The widgets are built once; after that a `changed` signal from
 * either model leads to refresh, which rebuilds chips and result lines only when their signatures
 * differ, then sets ticks, visibility and enabling. A send goes through startSend, askResend if
 * some outcome is unknown, and sendConfirmed, which sends or opens the attendee sheet. A retry
 * asks the same question but skips the sheet.
 */
#include "Vellumtape/Send/SendFooterView.h"

#include "Vellumtape/Send/AttendeeConfirmSheet.h"
#include "Vellumtape/Send/SendIcons.h"
#include "Vellumtape/Send/SendSettingsSheet.h"
#include "Vellumtape/Send/SendSheetStyle.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "Vellumtape/Widgets/BusySpinner.h"
#include "Vellumtape/Widgets/CoachMarks.h"
#include "Vellumtape/Widgets/FlowLayout.h"
#include "Vellumtape/Widgets/RoleText.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/WindowSupport.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace vt {
namespace {

using Role = RoleColor::Role;

// One-line variant of the shared caption; showResults turns wrapping back on for its own labels.
QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = SendSheetStyle::caption(text, parent);
    label->setWordWrap(false);
    return label;
}

// The fixed width lines up the chips of both rows, and the top margin of 3 brings the text down
// towards the chips' first line.
QLabel* rowLabel(const QString& text, QWidget* parent) {
    QLabel* label = caption(text, parent);
    label->setFixedWidth(58);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setContentsMargins(0, 3, 0, 0);
    return label;
}

void setColor(QWidget* w, Role role) { RoleText::apply(w, role); }

using Target = SendModel::TargetResult;

// "Slack DM: 전달 완료", "[회의록 정리] 전달됨", "[회의록 정리] 전송 서버에 접근할 수 없습니다. …"
QString resultText(const Target& t) {
    // A workflow named A gives "[A] ", any other target named A gives "A: ".
    const QString prefix = t.workflow ? QStringLiteral("[") + t.name + QStringLiteral("] ") : t.name + QStringLiteral(": ");
    switch (t.status) {
    case Target::Status::waiting: return prefix + QStringLiteral("대기 중");
    case Target::Status::sending: return prefix + QStringLiteral("전송중…");
    case Target::Status::cancelled: return prefix + QStringLiteral("취소됨");
    // The target's own text is the reason for the doubt; showResults puts it in the tooltip
    // instead of the line.
    case Target::Status::unknown: return prefix + SendModel::unknownText();
    case Target::Status::sent:
        // Some sent texts already carry the prefix; adding it again would give "[A] [A] …".
        // Without it, the text falls through to the common return.
        if (t.text.startsWith(prefix)) return t.text;
        break;
    case Target::Status::failed: break;
    }
    return prefix + t.text;
}

} // namespace

// `model` and `direct` may be null. Order matters: both build calls must come before the coach
// target, which needs `send_`, and before refresh, which touches the widgets of both.
SendFooterView::SendFooterView(SessionModel* model, SendModel* send, QWidget* direct, QWidget* parent)
    : QWidget(parent), model_(model), sendModel_(send) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(8);
    column->addWidget(buildChipRows());

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    bottom->addStretch();
    bottom->addSpacing(12);
    // The widget comes from the caller; once its row joins the column, this strip becomes its
    // parent and deletes it.
    if (direct) bottom->addWidget(direct);
    bottom->addSpacing(12);
    bottom->addWidget(buildStatus());
    column->addLayout(bottom);

    anchors_ = new CoachAnchors(this);
    anchors_->coachTarget(send_, CoachTarget::sendButton, model && model->isSample());

    connect(send, &SendModel::changed, this, &SendFooterView::refresh);
    if (model) connect(model, &SessionModel::changed, this, &SendFooterView::refresh);
    refresh();
}

QWidget* SendFooterView::buildChipRows() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* settingsColumn = new QVBoxLayout;
    settingsColumn->setSpacing(3);
    settingsCaption_ = caption(QStringLiteral("후처리 기능"), box);
    settingsColumn->addWidget(settingsCaption_);
    settings_ = new QPushButton(QStringLiteral("설정…"), box);
    settings_->setToolTip(QStringLiteral("프롬프트와 워크플로를 추가·수정·삭제합니다"));
    QFont small = settings_->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    settings_->setFont(small);
    connect(settings_, &QPushButton::clicked, this, &SendFooterView::openSettings);
    settingsColumn->addWidget(settings_, 0, Qt::AlignLeft);
    settingsColumn->addStretch();
    row->addLayout(settingsColumn);

    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);
    // Fills the row box and flow passed by reference, so one lambda sets up both member pairs. The
    // flow stays empty here; rebuildChips fills it.
    const auto targetRow = [box, rows](const QString& label, QWidget*& rowBox, FlowLayout*& flow) {
        rowBox = new QWidget(box);
        auto* h = new QHBoxLayout(rowBox);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(rowLabel(label, rowBox), 0, Qt::AlignTop);
        auto* chips = new QWidget(rowBox);
        flow = new FlowLayout(chips, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        h->addWidget(chips, 1);
        rows->addWidget(rowBox);
    };
    targetRow(QStringLiteral("나에게"), meRowBox_, meFlow_);
    targetRow(QStringLiteral("참석자에게"), attendeeRowBox_, attendeeFlow_);
    row->addLayout(rows, 1);
    return box;
}

QWidget* SendFooterView::buildStatus() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    results_ = new QWidget(box);
    auto* lines = new QVBoxLayout(results_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    row->addWidget(results_);

    // Stands in for the result lines while a send has none yet; see refresh.
    spinnerBox_ = new QWidget(box);
    auto* srow = new QHBoxLayout(spinnerBox_);
    srow->setContentsMargins(0, 0, 0, 0);
    srow->setSpacing(6);
    auto* spinner = new BusySpinner(14, spinnerBox_);
    srow->addWidget(spinner);
    spinnerText_ = caption(QStringLiteral("Slack DM 전송중…"), spinnerBox_);
    srow->addWidget(spinnerText_);
    row->addWidget(spinnerBox_);

    cancel_ = new QPushButton(QStringLiteral("취소"), box);
    cancel_->setAutoDefault(false);
    cancel_->setToolTip(QStringLiteral("아직 보내지 않은 대상은 보내지 않습니다"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (sendModel_) sendModel_->cancel();
    });
    row->addWidget(cancel_);

    send_ = new QPushButton(QStringLiteral("보내기"), box);
    // Neither default nor auto-default, so Return pressed elsewhere in the window does not start a
    // send.
    send_->setDefault(false);
    send_->setAutoDefault(false);
    styleSendButton();
    connect(send_, &QPushButton::clicked, this, &SendFooterView::startSend);
    row->addWidget(send_);
    retry_ = new QPushButton(QStringLiteral("다시 시도"), box);
    retry_->setToolTip(QStringLiteral("보내지 못한 대상에만 다시 보냅니다"));
    connect(retry_, &QPushButton::clicked, this, &SendFooterView::startRetry);
    row->addWidget(retry_);
    return box;
}

// One line per target, each in its own colour; a failure before any target (the Drive
// step) is the one red line. Long texts wrap instead of being cut.
void SendFooterView::showResults() {
    const SendModel& s = *sendModel_;
    struct Line {
        QString text;
        Target::Status status;
        QString reason; // why an unknown outcome is unknown
    };
    QList<Line> lines;
    for (const Target& t : s.targetResults())
        lines.append({resultText(t), t.status, t.status == Target::Status::unknown ? t.text : QString()});
    if (s.failedBeforeTargets()) lines.prepend({s.state().text, Target::Status::failed, {}});
    QString signature;
    // Holds all that a line displays, the tooltip's reason included, so a changed reason alone
    // also causes a rebuild.
    for (const Line& l : lines) signature += QString::number(int(l.status)) + l.text + l.reason + u'\n';
    // Unchanged lines keep their widgets across the many refreshes, so an open tooltip or the
    // layout is not disturbed. With no lines at the start, both signatures are empty and nothing
    // is built.
    if (signature == resultSignature_ && resultLabels_.size() == lines.size()) return;
    resultSignature_ = signature;

    auto* layout = static_cast<QVBoxLayout*>(results_->layout());
    // takeAt hands over the item but not its widget, so both are deleted. The old label pointers
    // are dropped right after, before anything can read them.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    resultLabels_.clear();
    for (const Line& l : lines) {
        auto* line = new QWidget(results_);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        auto* icon = new QLabel(line);
        icon->setFixedSize(12, 12);
        auto* label = caption(l.text, line);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setMaximumWidth(360);
        // The tooltip repeats the whole line and, for an unknown outcome, adds the reason below
        // it.
        label->setToolTip(plainToolTip(l.reason.isEmpty() ? l.text : l.text + u'\n' + l.reason));
        // Stays empty for waiting, sending and cancelled: those lines keep the caption's colour,
        // and their blank 12 px icon keeps the texts aligned.
        std::optional<Role> color;
        QString symbol;
        if (l.status == Target::Status::sent) {
            color = Role::success;
            symbol = QStringLiteral("checkmark.circle");
        } else if (l.status == Target::Status::failed) {
            color = Role::failure;
            symbol = QStringLiteral("exclamationmark.triangle");
        } else if (l.status == Target::Status::unknown) {
            color = Role::warning;
            symbol = QStringLiteral("questionmark.circle");
        }
        if (color) {
            setColor(label, *color);
            icon->setPixmap(SendIcons::icon(symbol, RoleColor::of(*color, results_->palette()), 12).pixmap(12, 12));
        }
        h->addWidget(icon, 0, Qt::AlignTop);
        h->addWidget(label, 1);
        layout->addWidget(line);
        resultLabels_.append(label);
    }
}

void SendFooterView::styleSendButton() {
    // The title reads on the accent: the accent darkened (or lightened) as far as it needs.
    const QColor title = palette().color(QPalette::HighlightedText);
    send_->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border-radius:5px;padding:4px 14px;}"
                       "QPushButton:disabled{background:rgba(0,0,0,40);color:rgba(0,0,0,90);}")
            .arg(RoleColor::fillUnder(palette().color(QPalette::Highlight), title).name(), title.name()));
}

void SendFooterView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change can arrive during construction, before buildStatus has made the button,
    // hence the null check.
    if (event->type() == QEvent::PaletteChange && send_) styleSendButton();
}

// Creates the chip and records it in `chips_`, where refresh and chip() find it. The caller places
// it in a flow.
QCheckBox* SendFooterView::makeChip(const SendTargetKey& key, Audience audience, const QString& icon,
                                    const QString& title, const QString& toolTip, QWidget* parent) {
    auto* chip = new QCheckBox(title, parent);
    chip->setIcon(SendIcons::icon(icon, SecondaryText::color(palette())));
    chip->setIconSize(QSize(11, 11));
    if (!toolTip.isEmpty()) chip->setToolTip(plainToolTip(toolTip));
    QPointer<SendModel> send = sendModel_;
    // The model flips membership itself; the box only shows what the model holds.
    connect(chip, &QCheckBox::clicked, this, [send, key, audience] {
        if (!send) return;
        if (audience == Audience::me) send->toggle(key);
        else send->toggleAttendee(key);
    });
    chips_.append({{audience, key}, chip});
    return chip;
}

void SendFooterView::clearFlow(FlowLayout* flow) {
    while (QLayoutItem* item = flow->takeAt(0)) {
        // A model change set off by a chip's click can lead here while that chip is still
        // emitting. deleteLater lets the signal finish before the widget goes.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
}

// Rebuilds both rows when something they display has changed. Ticks are not part of the signature:
// a tick only needs setChecked, which refresh does afterwards for old and new chips alike.
void SendFooterView::rebuildChips() {
    const SendModel& s = *sendModel_;
    const QList<SendModel::Recipient> recipients = s.linkedRecipients();
    QString signature;
    for (const SendPrompt& p : s.prompts()) signature += p.id.toString() + p.name + (p.selfOnly ? "1" : "0");
    // The URL counts because it decides whether the chip is refused, and with what note.
    for (const SendWorkflow& w : s.workflows()) signature += w.id.toString() + w.name + w.url;
    for (const auto& r : recipients) signature += r.first + r.second;
    // Outcomes count because they colour the attendee names; a second send that fails for one
    // person must repaint that name.
    for (const auto& r : s.recipientResults()) signature += r.email + (r.ok ? "1" : "0");
    // The empty check forces the first build. After any build the list holds at least the txt
    // chip.
    if (signature == chipSignature_ && !chips_.isEmpty()) return;
    chipSignature_ = signature;
    // Emptied before the widgets are scheduled for deletion, so refresh never meets a pointer to
    // an old chip.
    chips_.clear();
    clearFlow(meFlow_);
    clearFlow(attendeeFlow_);

    QWidget* me = meFlow_->parentWidget();
    meFlow_->addWidget(makeChip(SendTargetKey::txt(), Audience::me, QStringLiteral("doc.text"), QStringLiteral("txt"),
                                QStringLiteral("회의록 txt 파일을 내 Slack DM에 첨부합니다"), me));
    meFlow_->addWidget(makeChip(SendTargetKey::audio(), Audience::me, QStringLiteral("waveform"), QStringLiteral("m4a"),
                                QStringLiteral("음성 Drive 링크(소유자 전용)를 내 DM에 싣습니다"), me));
    for (const SendPrompt& p : s.prompts())
        meFlow_->addWidget(makeChip(SendTargetKey::prompt(p.id), Audience::me, QStringLiteral("sparkle"), p.name, {}, me));
    for (const SendWorkflow& w : s.workflows()) {
        const bool allowed = s.isWorkflowAllowed(w.url);
        const QString title = allowed ? w.name : w.name + QStringLiteral(" (") + WorkflowURLRule::rejectionNote(w.url) + QStringLiteral(")");
        QCheckBox* chip = makeChip(SendTargetKey::workflow(w.id), Audience::me, QStringLiteral("gearshape"), title,
                                   allowed ? QString() : WorkflowURLRule::registrationHint(w.url), me);
        // Read by refresh, which keeps such a chip disabled when it enables the others after a
        // send. Chips without the property read as false.
        chip->setProperty("refused", !allowed);
        if (!allowed) {
            // Always disabled: its title says why, and reads.
            chip->setProperty(RoleText::explainsProperty, true);
            RoleText::apply(chip, Role::secondary);
        }
        meFlow_->addWidget(chip);
    }

    QWidget* att = attendeeFlow_->parentWidget();
    if (recipients.isEmpty()) {
        QLabel* none = caption(QStringLiteral("Slack 계정이 붙은 참석자가 없습니다"), att);
        none->setToolTip(QStringLiteral("캘린더에서 채워졌거나 자동완성으로 고른 참석자만 받을 수 있습니다"));
        none->setObjectName(QStringLiteral("noRecipients"));
        attendeeFlow_->addWidget(none);
        // No one to receive anything, so the row gets no chips and chip() returns null for
        // attendee keys.
        return;
    }
    attendeeFlow_->addWidget(makeChip(SendTargetKey::txt(), Audience::attendees, QStringLiteral("doc.text"),
                                      QStringLiteral("txt"), QStringLiteral("회의록 txt 파일을 참석자 각각의 DM으로 보냅니다"), att));
    // A self-only prompt appears in the user's row above but is left out here.
    for (const SendPrompt& p : s.prompts())
        if (!p.selfOnly)
            attendeeFlow_->addWidget(
                makeChip(SendTargetKey::prompt(p.id), Audience::attendees, QStringLiteral("sparkle"), p.name, {}, att));
    // "→ " and the names, each coloured by its own result of the last send.
    auto* names = new QWidget(att);
    auto* h = new QHBoxLayout(names);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(0);
    h->addWidget(caption(QStringLiteral("→ "), names));
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        const auto& [name, email] = recipients[i];
        // With two recipients, index 0 gives "A, " because 0 + 1 < 2, and index 1 gives "B"
        // without a comma.
        QLabel* label = caption(name + (i + 1 < recipients.size() ? QStringLiteral(", ") : QString()), names);
        label->setToolTip(plainToolTip(email));
        const auto& results = s.recipientResults();
        const auto it = std::find_if(results.cbegin(), results.cend(), [&](const auto& r) { return r.email == email; });
        // A recipient without an entry in the results keeps the plain caption colour.
        if (it != results.cend()) setColor(label, it->ok ? Role::success : Role::failure);
        h->addWidget(label);
    }
    names->setObjectName(QStringLiteral("recipientNames"));
    attendeeFlow_->addWidget(names);
}

// Null when the key has no chip in that row, for instance a self-only prompt among the attendees.
QCheckBox* SendFooterView::chip(Audience audience, const SendTargetKey& key) const {
    for (const auto& entry : chips_)
        if (entry.first.first == audience && entry.first.second == key) return entry.second;
    return nullptr;
}

// The sample session comes first, since there no tick would make sending possible.
QString SendFooterView::sendButtonToolTip() const {
    if (model_ && model_->isSample()) return SampleCoach::modeName() + QStringLiteral("에서는 보내지 않습니다");
    if (sendModel_ && !sendModel_->checked().isEmpty()) return QStringLiteral("체크한 대상으로 보냅니다. 결과는 Slack DM으로 옵니다");
    return QStringLiteral("보낼 대상을 하나 이상 체크하세요");
}

// Brings the whole strip in line with the models and may be called at any time. Chips must be
// rebuilt before the loop below, and results before the visibility tests that look at
// `resultLabels_`.
void SendFooterView::refresh() {
    if (!sendModel_) return;
    const SendModel& s = *sendModel_;
    rebuildChips();
    const bool sending = s.state().is(SendModel::State::sending);
    // While a send runs the chips are locked, so the ticks can't change under it.
    for (const auto& entry : chips_) {
        QCheckBox* box = entry.second;
        const bool mine = entry.first.first == Audience::me;
        const SendTargetKey& key = entry.first.second;
        box->setChecked(mine ? s.checked().contains(key) : s.attendeeChecked().contains(key));
        box->setEnabled(!sending && !box->property("refused").toBool());
    }
    settings_->setVisible(!s.isSample());
    attendeeRowBox_->setEnabled(!s.isSample());

    showResults();
    const SendModel::State::Kind kind = s.state().kind;
    // Idle with lines: a reopened session's earlier send.
    results_->setVisible(!resultLabels_.isEmpty());
    // The spinner shows only until the first result line exists; from then on the lines report
    // progress.
    spinnerBox_->setVisible(sending && resultLabels_.isEmpty());
    cancel_->setVisible(sending);
    // Send and retry exclude each other: idle or sent shows send, failed shows retry, and during
    // sending both give way to cancel.
    send_->setVisible(kind == SendModel::State::idle || kind == SendModel::State::sent);
    send_->setEnabled(s.canSend());
    send_->setToolTip(sendButtonToolTip());
    retry_->setVisible(kind == SendModel::State::failed);
    retry_->setEnabled(s.canRetry());
}

void SendFooterView::startSend() {
    // An open question blocks a second one, whether it came from send or from retry.
    if (!sendModel_ || question_) return;
    const QStringList unknown = sendModel_->unknownTargetsOfSend();
    if (unknown.isEmpty()) {
        sendConfirmed(false);
        return;
    }
    // The answer arrives later from a timer that has no receiver, so the strip may have been
    // destroyed by then; the guard is checked before `this` is used.
    const LifetimeGuard alive(this);
    askResend(unknown, [this, alive](bool resend) {
        if (alive) sendConfirmed(resend);
    });
}

// Last step of a send. When attendees are to share, the sheet takes over and calls the model
// itself, so nothing may be sent here as well.
void SendFooterView::sendConfirmed(bool resendUnknown) {
    if (!sendModel_) return;
    if (sendModel_->attendeeSharePending()) {
        auto* sheet = new AttendeeConfirmSheet(sendModel_, window(), resendUnknown);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        return;
    }
    sendModel_->send(false, resendUnknown);
}

void SendFooterView::startRetry() {
    if (!sendModel_ || question_) return;
    const QStringList unknown = sendModel_->unknownTargetsOfRetry();
    if (unknown.isEmpty()) {
        sendModel_->retryFailed();
        return;
    }
    // Only the model is needed after the question, so its pointer is captured and `this` is not.
    QPointer<SendModel> send = sendModel_;
    askResend(unknown, [send](bool resend) {
        if (send) send->retryFailed(resend);
    });
}

// Returns at once; `then` runs later, with true only if the user chose to send again. False does
// not call off the send: it goes ahead without the named targets.
void SendFooterView::askResend(const QStringList& names, std::function<void(bool)> then) {
    const QString targets = names.join(QStringLiteral(", "));
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("전송 확인"),
                                KoreanParticle::attach(targets, QStringLiteral("에")) + QStringLiteral(" 다시 보낼까요?"),
                                QMessageBox::NoButton, window());
    box->setTextFormat(Qt::PlainText);
    setPlainInformativeText(*box, QStringLiteral("지난번에 보낸 것이 전송됐는지 확인되지 않았습니다. 이미 전달됐다면 "
                                                 "같은 내용을 한 번 더 받게 될 수 있습니다.\n"
                                                 "보내지 않기를 고르면 이 대상만 빼고 보냅니다."));
    QPushButton* again = box->addButton(QStringLiteral("다시 보내기"), QMessageBox::AcceptRole);
    QPushButton* keep = box->addButton(QStringLiteral("보내지 않기"), QMessageBox::RejectRole);
    again->setAutoDefault(false);
    // Return and Escape both mean not sending again, so a duplicate needs a deliberate click.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With `this` as context, the handler is dropped if the strip is destroyed first, and `then`
    // never runs.
    connect(box, &QMessageBox::finished, this, [this, box, again, then = std::move(then)] {
        // Cleared before the answer is passed on, so that a new send or retry is not blocked by a
        // question already answered.
        question_.clear();
        // Read while the box still exists; the timer carries just the boolean, because the box
        // deletes itself on closing.
        const bool resend = box->clickedButton() == again;
        // After the box has gone, so that a sheet it leads to opens over the window.
        QTimer::singleShot(0, [then, resend] { then(resend); });
    });
    question_ = box;
    box->open();
}

void SendFooterView::openSettings() {
    if (!sendModel_) return;
    // Parented to the window, so its modality covers the window and not just this strip. Edits
    // made there come back through the model's `changed` signal.
    auto* sheet = new SendSettingsSheet(sendModel_, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

} // namespace vt
